#include "hosts/window/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "formats/recording.h"
#include "hosts/core/key_repeat.h"
#include "hosts/core/pace.h"
#include "hosts/core/run_again.h"
#include "hosts/window/icon.h"
#include "hosts/window/picture.h"
#include "hosts/window/score_keeper.h"
#include "hosts/window/sdl_audio.h"
#include "hosts/window/sdl_keys.h"
#include "hosts/window/sdl_pads.h"
#include "hosts/window/sdl_video.h"
#include "hosts/window/settings.h"
#include "hosts/window/x11_watch.h"
#include "picture/render.h"
#include "process/stop_signals.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/screen.h"

namespace rovenda {

namespace {

// How long a wait for the sound queue sleeps between looks at the window and the queue:
// short beside a tick, so the wait ends soon after the queue allows it.
constexpr auto soundWaitNap = std::chrono::milliseconds(4);

// Shuts SDL down when the host goes, after everything that used it.
struct SdlLibrary {
    SdlLibrary() = default;
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;
    ~SdlLibrary() {
        if (quit) SDL_Quit();
    }
    bool quit = true;
};

std::int32_t localTimeOfDay() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::int32_t seconds = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
    return seconds * 100 + static_cast<std::int32_t>(now.tv_nsec / 10'000'000);
}

// How long the title tells of a saved picture, or of a fault the player should know of.
constexpr auto noticeTime = std::chrono::seconds(3);
// How long the title shows the host's keys at the start of a run.
constexpr auto hintTime = std::chrono::seconds(6);
// The host's keys, as the title shows them at the start.
constexpr const char* keysHint =
    "Pause pauses, Alt+Enter fullscreen, Print Screen or Scroll Lock saves a picture";
// How long a paused window sleeps at most between looks at its events.
constexpr int pausedWaitMs = 250;

// Keys the host keeps to itself besides Alt+Enter: the PC's Pause, Print Screen and Scroll
// Lock, which never reached a program there either, so that no game key can be one of
// them. Scroll Lock saves a picture too, since desktops take Print Screen for their own
// screenshots and leave Scroll Lock alone.
bool isPauseKey(const SDL_Keysym& key) { return key.scancode == SDL_SCANCODE_PAUSE; }
bool isPictureKey(const SDL_Keysym& key) {
    return key.scancode == SDL_SCANCODE_PRINTSCREEN || key.scancode == SDL_SCANCODE_SCROLLLOCK;
}

// The speeds a replay is watched at, slowest first.
constexpr double watchSpeeds[] = {0.25, 0.5, 1, 2, 4, 8};
// How often a jump under way takes the window's events.
constexpr auto seekPumpTime = std::chrono::milliseconds(10);
// How long the position bar shows after a key of the replay watched.
constexpr auto barTime = std::chrono::seconds(3);
// A jump of ten seconds: ticks at the game's 30 a second.
constexpr std::uint64_t tenSeconds = 300;
// A jump back a ball this soon after a serve (reads: two seconds) goes to the serve before.
constexpr std::uint64_t ballGrace = 60;

// The keys of a replay watched (the game reads only its recording then, so they are free):
// `.` steps one read, `[` and `]` slow down and speed up, Left and Right jump ten seconds
// back and on, Page Up and Page Down to the serve before and the next. None is taken with
// Ctrl, Alt or the logo key.
enum class WatchKey { none, step, slower, faster, backTen, forwardTen, backBall, forwardBall };
WatchKey watchKeyOf(const SDL_Keysym& key) {
    if ((key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return WatchKey::none;
    switch (key.sym) {
    case SDLK_PERIOD: return WatchKey::step;
    case SDLK_LEFTBRACKET: return WatchKey::slower;
    case SDLK_RIGHTBRACKET: return WatchKey::faster;
    default: break;
    }
    switch (key.scancode) {
    case SDL_SCANCODE_LEFT: return WatchKey::backTen;
    case SDL_SCANCODE_RIGHT: return WatchKey::forwardTen;
    case SDL_SCANCODE_PAGEUP: return WatchKey::backBall;
    case SDL_SCANCODE_PAGEDOWN: return WatchKey::forwardBall;
    default: return WatchKey::none;
    }
}

// A speed as the title shows it: 1/4, 1/2, 1, 2, 3.5.
std::string speedText(double speed) {
    char text[32];
    if (speed < 1 && std::abs(1 / speed - std::round(1 / speed)) < 1e-9)
        std::snprintf(text, sizeof text, "1/%.0f", 1 / speed);
    else
        std::snprintf(text, sizeof text, "%g", speed);
    return text;
}

// A folder as a player reads it: under the home folder, from "~".
std::string shownFolder(const std::string& folder) {
    const char* home = std::getenv("HOME");
    const std::string h = home != nullptr ? home : "";
    if (h.size() > 1 && folder.rfind(h + "/", 0) == 0) return "~" + folder.substr(h.size());
    return folder;
}

// Keys that only change others: they neither type nor stop a key's repeat.
bool isModifier(SDL_Scancode s) {
    return (s >= SDL_SCANCODE_LCTRL && s <= SDL_SCANCODE_RGUI) || s == SDL_SCANCODE_CAPSLOCK ||
           s == SDL_SCANCODE_NUMLOCKCLEAR || s == SDL_SCANCODE_SCROLLLOCK || s == SDL_SCANCODE_MODE;
}

// One line on standard error, its bytes quoted as the recordings' messages quote them
// (a file name or a damaged line may hold any byte) and its length bounded.
void say(const std::string& message) {
    std::fprintf(stderr, "rovenda: %s\n", quoteBytes(message, 400).c_str());
}

// The window a lost connection leaves behind (see ~SdlHost).
SdlVideo*& abandonedWindow() {
    static SdlVideo* window = nullptr;
    return window;
}

// The window host. All the game's waits come here; each turn handles the window's
// events, lets sound time pass, and, at the end of a step, shows the screen and holds
// until the pace clock's next tick. The hold is paid at the call after the one that asks
// for it (hosts/core/pace.h says why), before anything else that call does. While paused, it
// holds the game inside the turn.
class SdlHost final : public Host, public RunsAgain {
public:
    SdlHost(const HostSettings& options, std::optional<Recording> replay)
        : options_(options),
          files_([](const std::string& what) { say(what); }),
          pace_(options.speed),
          repeater_(options.keyRepeat) {
        serves_.readsMade = &readsMade_;
        if (replay) {
            replayEnd_ = replay->end();
            recording_.emplace(std::move(*replay));
            replay_.emplace(*recording_);
        }
    }

    ~SdlHost() override {
        if (!gone()) return;
        // Past a lost connection SDL's shutdown of the window would wait on the dead server
        // for ever, and for a window another program destroyed it would wait for the news
        // of its end, which came and went: the window is left to the end of the process,
        // which comes next (kept where a leak checker sees it is kept on purpose).
        abandonedWindow() = video_.release();
        library_.quit = false;
    }

    bool open(std::string& error) {
        files_.load(!replay_);
        const Settings& settings = files_.settings();
        options_ = withSettings(options_, settings);
        repeater_ = KeyRepeater(options_.keyRepeat);
        touch_ = ControlKeys(options_.keyRepeat);
        if (!replay_) scores_ = ScoreKeeper(files_.scores());
        video_ = SdlVideo::open(
            options_, KeptWindow{settings.window, settings.maximized.value_or(false), false},
            error);
        if (!video_) return false;
        watch_.watch(video_->x11Display(), video_->x11Window());
        const IconImage icon = windowIcon();
        video_->setIcon(icon.rgba, icon.width, icon.height);
        // Only keys, text, fingers, pads, the mouse's moves (to show the cursor again) and
        // the window's own events matter; the rest would only fill the event queue.
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL})
            SDL_EventState(type, SDL_IGNORE);
        SDL_StartTextInput();
        pads_ = std::make_unique<SdlPads>(options_.keyRepeat);
        pads_->open();
        if (const std::string told = sound_.open(options_.mute, options_.volume); !told.empty())
            tell(told, "no audio device");
        // A replay's title shows how far it is from the start.
        if (!replay_) notify(keysHint, hintTime, true);
        pace_ = PaceClock(options_.speed);
        updateTitle();
        return true;
    }

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        if (seekOn_ && seekRead(read, keyboard)) return;
        // A read for a tick a rest slept through, after the first: nothing came in since.
        if (!payOwedTick() && !owed_.takesKeys()) return;
        if (replay_ && replayEnd_ > 0) progress_ = static_cast<int>(read * 100 / replayEnd_);
        if (replay_) watchRead(read);
        handleEvents();
        // The run ends here, before a read, whenever the end came: a recording's `end` is
        // then the read at which a replay ends too, and it replays the very same game.
        if (end_) throw ProgramExit{*end_};
        // A jump back: the replay is made again from its start (runStarts).
        if (againTo_) throw RunAgain{};
        sound_.advance();
        if (replay_) {
            typed_.clear();
            replay_->deliverKeys(read, keyboard);
            readsMade_ = read + 1;
        } else if (owed_.takesKeys()) {
            // The keys that ended a rest came after the ticks it slept through: they wait
            // for the read of the tick they came in.
            giveKeys(keyboard);
        }
    }

    void hold(const Screen& screen) override {
        ++ticks_;
        lastScreen_ = &screen;
        if (owed_.behind() > 0) {
            // Straight on to the next read owed (the read's call took the events).
            owed_.owe(screen);
            return;
        }
        if (seekOn_) {
            // A jump: the tick is paid at once, unseen and unheard (as below, in fewer steps).
            payOwedTick();
            seekPump();
            if (!end_) owed_.owe(screen);
            return;
        }
        payOwedTick();
        handleEvents();
        if (end_) return;  // straight on to the next read
        sound_.advance();
        owed_.owe(screen);
    }

    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        lastScreen_ = &screen;
        if (seekOn_) {
            // As a headless run has it: the queue plays out at once, unheard.
            payOwedTick();
            seekPump();
            Host::waitForSound(screen, keyboard);
            return;
        }
        payOwedTick();
        handleEvents();
        if (end_) {
            // What the queue still holds would only delay the end (a jingle lasts
            // seconds); how long it played changes nothing in the game.
            if (SoundQueue* queue = connectedSound()) queue->playOut();
            return;
        }
        if (!replay_) giveKeys(keyboard);
        sound_.advance();
        // The win's colour flashes are seen only here, each while its notes play. A wait
        // for the sound always falls between whole drawing steps (never between the two
        // placements of a moving sprite), so what it shows is never torn.
        show(screen);
        std::this_thread::sleep_for(soundWaitNap);
        sound_.advance();
    }

    std::int32_t timeOfDay() override {
        payOwedTick();
        return replay_ ? replay_->timeOfDay() : localTimeOfDay();
    }

    void finish(const Screen& screen) override {
        payOwedTick();
        if (!gone()) show(screen);
        // (Past a lost connection SDL still tells where the window was last.)
        if (video_) files_.keepWindow(video_->kept());
    }

    // The machine's play queue, for the audio thread to play from the first sound on.
    void connectSound(SoundQueue* queue) override {
        // The machine, and with it the screen of a tick still owed, is going.
        if (queue == nullptr) owed_.forget();
        Host::connectSound(queue);
        sound_.connect(queue);
    }

    // While the number prompt reads a line, a pad's up and down choose the value and the
    // touch controls are the keypad.
    void lineEntry(bool typing) noexcept override {
        lineTyped_ = typing;
        releaseFingers();
    }

    // A run starts, the first or one made again from the start for a jump back: that one
    // runs unseen and unheard (as the jump began) from its first read to the target.
    void runStarts(const Screen& screen) override {
        lastScreen_ = &screen;
        if (!againTo_) return;
        replay_.emplace(*recording_);
        readsMade_ = 0;
        ticks_ = 0;
        progress_ = 0;
        typed_.clear();
        serves_.ends = serves_.reached = false;
        shownScreen_ = nullptr;
        shownVersion_ = ~std::uint64_t{0};
        // The target may be the start itself: the first read lands there.
        seekRead_ = againTo_->read;
        seekTick_ = againTo_->tick;
        seekOn_ = true;
        againTo_.reset();
    }

    // The scores come from the game's events; a replay's games are not the player's.
    GameEvents* gameListener() { return replay_ ? static_cast<GameEvents*>(&serves_) : &scores_; }

private:
    void handleEvents() {
        if (seekOn_) {
            // The jump's events are taken now and then (each take asks the display); the
            // rest waits for its end.
            seekPump();
            return;
        }
        pump();
        if (paused()) waitWhilePaused();
        if (scores_.takeEnded() && scores_.scores())
            scores_.keptAs(files_.keepScores(*scores_.scores()));
        takePictures();
        updateTitle();
    }

    // Takes every waiting event; ends the run when the display went away, or on SIGHUP,
    // SIGINT or SIGTERM (as when the window is closed, the recording completed).
    void pump() {
        if (stopSignal() != 0) endRun(0);
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle(event);
        checkConnection();
        if (repeater_.holding()) {
            std::vector<std::string> repeats;
            repeater_.due(KeyRepeater::Clock::now(), repeats);
            typed_.insert(typed_.end(), repeats.begin(), repeats.end());
            limitTyped();
        }
        if (pads_) {
            pads_->turn(lineTyped_, KeyRepeater::Clock::now(), typed_);
            limitTyped();
        }
        if (touch_.holding()) {
            touch_.due(KeyRepeater::Clock::now(), typed_);
            limitTyped();
        }
    }

    // A read of a jump on its way to the target, the steps of deliverKeys that matter then
    // and no more, since a jump makes millions of them: false, for deliverKeys to make the
    // read, at the target and wherever watchRead has more to do.
    bool seekRead(std::uint64_t read, Keyboard& keyboard) {
        if (!(seekRead_ > read && seekTick_ > ticks_) || stepping_ ||
            (serves_.ends && serves_.reached))
            return false;
        // The tick owed is paid at once; a read with none owed takes no keys.
        if (!payOwedTick() && !owed_.takesKeys()) return true;
        seekPump();
        if (end_) throw ProgramExit{*end_};
        if (againTo_) throw RunAgain{};
        if (!typed_.empty()) typed_.clear();
        replay_->deliverKeys(read, keyboard);
        readsMade_ = read + 1;
        return true;
    }

    // A jump takes the events every few milliseconds only, and runs at nearly the headless
    // speed between: it looks at the clock once in so many calls (a few microseconds of
    // reads), since even that look costs a read's time.
    void seekPump() {
        if (++seekCalls_ % seekCallsALook != 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - seekPumped_ < seekPumpTime) return;
        seekPumped_ = now;
        pump();
    }

    void checkConnection() {
        if (!gone() || lostTold_) return;
        lostTold_ = true;
        say(watch_.lost() ? "the connection to the display was lost"
                          : "the window was destroyed by another program");
        endRun(1);
    }

    // The window can show nothing more: the display went away, or the window did.
    bool gone() const { return watch_.lost() || watch_.windowGone(); }

    // Ends the run at the next keyboard read.
    void endRun(int status) {
        if (!end_) end_ = status;
    }

    // The game takes no step and the sound stands still until the pause ends; keys
    // typed meanwhile are not the game's.
    void waitWhilePaused() {
        sound_.hold(true);
        repeater_.stop();
        if (pads_) pads_->releaseAll();
        releaseFingers();
        while (paused()) {
            takePictures();
            // The position bar is drawn before the title says paused.
            updateBar();
            if (shownScreen_ != nullptr && video_->due()) show(*shownScreen_);
            updateTitle();
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, pausedWaitMs) != 0) {
                handle(event);
                while (SDL_PollEvent(&event)) handle(event);
            }
            if (stopSignal() != 0) endRun(0);
            checkConnection();
            if (shownScreen_ != nullptr && video_->due()) show(*shownScreen_);
        }
        typed_.clear();
        repeater_.stop();
        if (pads_) pads_->releaseAll();
        sound_.hold(seekOn_);  // a jump begun while paused stays unheard
    }

    bool paused() const {
        if (end_) return false;
        if (minimized_) return true;
        if (pausedByKey_) return !stepping_ && !seekOn_;
        // A window that never had the focus (a bare X server) plays on; a replay is
        // watched, not played, and goes on without the focus.
        return !replay_ && hadFocus_ && !focused_;
    }

    void handle(const SDL_Event& event) {
        if (pads_ && pads_->handle(event, lineTyped_, KeyRepeater::Clock::now(), typed_)) {
            limitTyped();
            return;
        }
        switch (event.type) {
        case SDL_QUIT:  // the last window closed
            endRun(0);
            break;
        case SDL_WINDOWEVENT: handleWindowEvent(event.window); break;
        case SDL_KEYDOWN: handleKeyDown(event.key); break;
        case SDL_KEYUP: repeater_.release(event.key.keysym.scancode); break;
        case SDL_TEXTINPUT: {
            const std::size_t before = typed_.size();
            keys_.text(event.text.text, typed_);
            for (std::size_t i = before; i < typed_.size(); ++i) repeater_.add(typed_[i]);
            break;
        }
        case SDL_MOUSEMOTION:
            // A touch screen moves the mouse too: the cursor stays hidden for it.
            if (event.motion.which != SDL_TOUCH_MOUSEID) video_->mouseMoved();
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: handleFinger(event.type, event.tfinger); break;
        case SDL_AUDIODEVICEREMOVED:
            if (event.adevice.iscapture != 0) break;
            if (const std::string told = sound_.deviceRemoved(event.adevice.which); !told.empty())
                tell(told, "no sound: the audio device went away");
            break;
        default: break;
        }
        limitTyped();
    }

    void handleKeyDown(const SDL_KeyboardEvent& key) {
        const SDL_Keysym& sym = key.keysym;
        if (isFullscreenToggle(sym)) {
            if (key.repeat == 0) video_->toggleFullscreen();
            return;
        }
        if (isPauseKey(sym)) {
            if (key.repeat == 0) pausedByKey_ = !pausedByKey_;
            barUntil_ = std::chrono::steady_clock::now() + barTime;
            return;
        }
        if (isPictureKey(sym)) {
            if (key.repeat == 0) savePictureNow();
            return;
        }
        if (replay_) {
            if (const WatchKey w = watchKeyOf(sym); w != WatchKey::none) {
                if (key.repeat == 0 || w == WatchKey::step) watchKey(w);
                return;
            }
        }
        video_->keyTyped();
        if (key.repeat != 0) {
            // The window repeats keys itself, at its own rate.
            keys_.desktopRepeat(sym);
            return;
        }
        if (isModifier(sym.scancode)) return;
        repeater_.press(sym.scancode, KeyRepeater::Clock::now());
        const std::size_t before = typed_.size();
        keys_.keyDown(sym, typed_);
        for (std::size_t i = before; i < typed_.size(); ++i) repeater_.add(typed_[i]);
    }

    void handleWindowEvent(const SDL_WindowEvent& event) {
        switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE: endRun(0); break;
        case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            minimized_ = false;
            video_->damage();
            video_->notePlace();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            hadFocus_ = focused_ = true;
            minimized_ = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            focused_ = false;
            repeater_.stop();
            if (pads_) pads_->releaseAll();
            releaseFingers();
            break;
        case SDL_WINDOWEVENT_MOVED: video_->notePlace(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            video_->notePlace();
            video_->damage();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN: video_->damage(); break;
        default: break;
        }
    }

    // A finger on the window: the controls show from the first touch on; a finger that
    // goes down on a control, or slides onto one, presses it (its key typed, a paddle
    // control repeating while held), and lets it go when it lifts or slides off. Each
    // finger holds its own control, so several can be held at once.
    void handleFinger(Uint32 type, const SDL_TouchFingerEvent& finger) {
        const bool firstTouch = !touchShown_;
        touchShown_ = true;
        if (!firstTouch) {
            const TouchLayout layout = video_->touchLayout();
            int w = video_->canvasWidth(), h = video_->canvasHeight();
            if (w <= 0 || h <= 0) {
                w = layout.pictureArea.w;
                h = layout.pictureArea.h;
            }
            const auto x = static_cast<int>(finger.x * static_cast<float>(w));
            const auto y = static_cast<int>(finger.y * static_cast<float>(h));
            // The control under the finger and the one it held, as numbers (-1: none).
            int now = -1;
            if (type != SDL_FINGERUP)
                if (const auto c = controlAt(layout, x, y)) now = static_cast<int>(*c);
            const auto held = fingers_.find(finger.fingerId);
            const int before = held == fingers_.end() ? -1 : static_cast<int>(held->second);
            const auto at = KeyRepeater::Clock::now();
            if (now != before) {
                if (before >= 0) {
                    touch_.release(static_cast<Control>(before), at);
                    fingers_.erase(held);
                }
                if (now >= 0) {
                    touch_.press(static_cast<Control>(now), at, typed_);
                    fingers_[finger.fingerId] = static_cast<Control>(now);
                }
            }
            limitTyped();
        }
        showTouch();
    }

    void releaseFingers() noexcept {
        touch_.releaseAll();
        fingers_.clear();
        if (video_ && touchShown_) showTouch();
    }

    void showTouch() noexcept {
        std::vector<Control> pressed;
        try {
            for (const auto& [id, c] : fingers_) pressed.push_back(c);
        } catch (...) {
            pressed.clear();
        }
        video_->setTouch(touchShown_, lineTyped_, pressed);
    }

    // Keys typed beyond what the buffer can take would be dropped by it anyway.
    void limitTyped() {
        if (typed_.size() > Keyboard::capacity) typed_.resize(Keyboard::capacity);
    }

    // The keys typed since the last read enter the buffer now, inside a host call, so a
    // recording ties each to the read it came before. A replay takes only its own.
    void giveKeys(Keyboard& keyboard) {
        for (const std::string& key : typed_) keyboard.push(key);
        typed_.clear();
    }

    bool payOwedTick() {
        if (!owed_.owed()) return false;
        if (seekOn_) {
            // A jump shows nothing and sleeps not at all: the tick is paid at once.
            owed_.forget();
            return true;
        }
        // What the game queued since the last call starts playing now, not after the sleep.
        sound_.advance();
        return owed_.pay(
            pace_, canRest(), [this](const Screen& screen) { show(screen); },
            [] { return PaceClock::Clock::now(); },
            [](PaceClock::Clock::time_point tick) { std::this_thread::sleep_until(tick); },
            [this](PaceClock::Clock::time_point until) { rest(until); });
    }

    // Nothing can change until a key comes: the screen owed is the one shown, nothing
    // sounds, and no key is typed, held or repeating. (A replay's keys come from its
    // recording; it is watched, and takes every tick.)
    bool canRest() const {
        const Screen* screen = owed_.owedScreen();
        // Without a wait on the display's connection, or with it gone, there is nothing to
        // be woken by; a picture being saved is to be told of in the title when it is.
        if (!watch_.canWait() || gone() || screen == nullptr || pictures_.busy()) return false;
        Stillness now;
        now.watched = replay_.has_value();
        now.ending = end_.has_value() || stopSignal() != 0;
        now.screenChanged = screen->version() != shownVersion_ || video_->damaged();
        now.soundPlaying = !sound_.quiet();
        now.keysComing = !typed_.empty() || repeater_.holding() || touch_.holding() || anyKeyDown();
        now.padOpen = pads_ && pads_->any();
        return mayRest(now);
    }

    // A key down may still type (an input method's text comes after the key's event).
    static bool anyKeyDown() {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        return std::any_of(state, state + count, [](Uint8 down) { return down != 0; });
    }

    // Sleeps until `until`, or until an event or a stop request comes; the events are left
    // for the read to take. A notice in the title ends the rest when it is to go.
    void rest(PaceClock::Clock::time_point until) {
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
        if (!notices_.empty()) until = std::min(until, noticeEnd_);
        watch_.waitForInput(until, stopSignalWakeFd());
    }

    void show(const Screen& screen) {
        shownScreen_ = &screen;
        if (gone()) return;
        if (screen.version() == shownVersion_ && !video_->due()) return;
        // Only the rows of the screen's memory that changed are rendered again, and only
        // what changed of the picture is scaled and sent.
        const std::vector<PixelRect>& changed = picture_.update(screen);
        video_->show(picture_.frame(), changed);
        shownVersion_ = screen.version();
        checkConnection();
    }

    // "read 120 of 3560": the reads made against the replay's length.
    std::string replayPosition() const {
        return "read " + std::to_string(readsMade_) + " of " + std::to_string(replayEnd_);
    }

    // A key of the replay watched. A jump comes to its target in a moment, unseen; the keys
    // of another meanwhile are let go.
    void watchKey(WatchKey key) {
        barUntil_ = std::chrono::steady_clock::now() + barTime;
        if (seekOn_ && key != WatchKey::slower && key != WatchKey::faster) return;
        switch (key) {
        case WatchKey::step:
            // One more read is made, then the replay holds (pausing first if it plays).
            pausedByKey_ = true;
            if (!stepping_ && !seekOn_) {
                stepping_ = true;
                stepTo_ = readsMade_ + 1;
            }
            break;
        case WatchKey::slower:
        case WatchKey::faster: {
            double speed = options_.speed;
            if (key == WatchKey::faster) {
                speed = 8;
                for (const double s : watchSpeeds)
                    if (s > options_.speed) {
                        speed = s;
                        break;
                    }
            } else {
                speed = 0.25;
                for (const double s : watchSpeeds)
                    if (s < options_.speed) speed = s;
            }
            options_.speed = speed;
            pace_ = PaceClock(speed);
            break;
        }
        case WatchKey::backTen:
            seekBack(noTarget, ticks_ > tenSeconds ? ticks_ - tenSeconds : 0);
            break;
        case WatchKey::forwardTen: seek(noTarget, ticks_ + tenSeconds); break;
        case WatchKey::backBall: {
            // The serve of this ball, or, this soon after it, of the ball before; before the
            // first, the start.
            auto last = std::upper_bound(serves_.reads.begin(), serves_.reads.end(), readsMade_);
            if (last != serves_.reads.begin() && readsMade_ - *std::prev(last) < ballGrace) --last;
            const std::uint64_t to = last != serves_.reads.begin() ? *std::prev(last) : 0;
            seekBack(to, noTarget);
            break;
        }
        case WatchKey::forwardBall: {
            // The next serve seen so far, or, when none is, the next one the jump meets.
            const auto next =
                std::upper_bound(serves_.reads.begin(), serves_.reads.end(), readsMade_);
            if (next != serves_.reads.end()) {
                seek(*next, noTarget);
            } else {
                serves_.ends = true;
                seek(replayEnd_, noTarget);
            }
            break;
        }
        case WatchKey::none: break;
        }
    }

    // Runs on unseen and unheard, at full speed, to the read `read` or the tick `tick`
    // (the holds counted from the start), whichever comes first; then shows the screen there
    // and goes on at the speed (paused, if it was).
    void seek(std::uint64_t read, std::uint64_t tick) {
        seekRead_ = read;
        seekTick_ = tick;
        if (!targetAhead() || seekOn_) return;
        seekOn_ = true;
        stepping_ = false;
        // What the queue holds now is not to be heard any more.
        sound_.hold(true);
        if (SoundQueue* queue = connectedSound()) queue->playOut();
        owed_.forget();
    }
    bool targetAhead() const { return seekRead_ > readsMade_ && seekTick_ > ticks_; }

    // Back to the read `read` or the tick `tick`, whichever comes first: the replay runs on
    // unseen and unheard to its next read, is made again from its start there (RunAgain),
    // and that run goes unseen to the target, then shows the screen there and goes on at the
    // speed (paused, if it was), as a jump on does.
    void seekBack(std::uint64_t read, std::uint64_t tick) {
        againTo_ = Target{read, tick};
        seekOn_ = true;
        stepping_ = false;
        seekRead_ = seekTick_ = noTarget;  // no landing before the run is made again
        sound_.hold(true);
        if (SoundQueue* queue = connectedSound()) queue->playOut();
        owed_.forget();
    }

    // At each read of a replay, before it is made: a step done holds again, and a jump
    // that reached its target ends.
    void watchRead(std::uint64_t read) {
        if (stepping_ && readsMade_ >= stepTo_) stepping_ = false;
        if (serves_.ends && serves_.reached) {
            serves_.ends = serves_.reached = false;
            seekRead_ = std::min(seekRead_, serves_.reads.back());
        }
        if (seekOn_ && !(seekRead_ > read && seekTick_ > ticks_)) {
            seekOn_ = false;
            serves_.ends = serves_.reached = false;
            // The sound the game queued on the way is not the sound of this moment.
            if (SoundQueue* queue = connectedSound()) queue->playOut();
            sound_.hold(false);
            pace_ = PaceClock(options_.speed);
            if (lastScreen_ != nullptr) show(*lastScreen_);
        }
    }

    // A replay's position bar shows while it is paused or jumps, and for a while after a
    // key of the replay watched (or Pause); it is drawn at the next show.
    void updateBar() {
        if (!replay_ || replayEnd_ == 0) return;
        const bool shown = paused() || seekOn_ || std::chrono::steady_clock::now() < barUntil_;
        video_->setBar(shown ? std::optional<double>(static_cast<double>(readsMade_) /
                                                     static_cast<double>(replayEnd_))
                             : std::nullopt);
    }

    void updateTitle() {
        updateBar();
        std::string title = "Rovenda";
        const auto now = std::chrono::steady_clock::now();
        // A notice's time runs from when the title first shows it.
        while (!paused() && !notices_.empty() && noticeShown_ && now >= noticeEnd_) {
            notices_.pop_front();
            noticeShown_ = false;
        }
        if (paused()) {
            title += " - paused";
            if (replay_) title += ", " + replayPosition();
        } else if (!replay_ && lineTyped_ && pads_ && pads_->any()) {
            // The pad's value for the skill prompt, outside the game's picture: the pad's
            // player needs it now (the notices wait).
            title += " - skill " + std::to_string(pads_->value()) +
                     ": up and down to choose, the south button to enter";
        } else if (!notices_.empty()) {
            if (!noticeShown_) {
                noticeShown_ = true;
                noticeEnd_ = now + notices_.front().length;
            }
            title += " - " + notices_.front().text;
        } else if (replay_) {
            title += " - replay " + std::to_string(std::min(progress_, 100)) + "%, " +
                     replayPosition() + ", speed " + speedText(options_.speed);
        } else if (!scores_.inGame() && scores_.scores()) {
            title += " - last " + std::to_string(scores_.scores()->last) + ", best " +
                     std::to_string(scores_.scores()->best);
        }
        // A recording that cannot be written is told at once, whatever else the title says.
        if (const std::string trouble = liveRecordingTrouble(); !trouble.empty())
            title += " - " + trouble;
        video_->setTitle(title);
    }

    // The title tells `text` for a while, after the notices before it; a notice ends the
    // start's hint of the keys, which the player has used by then.
    void notify(const std::string& text, std::chrono::steady_clock::duration length = noticeTime,
                bool hint = false) {
        if (!notices_.empty() && notices_.back().hint) {
            notices_.pop_back();
            if (notices_.empty()) noticeShown_ = false;
        }
        notices_.push_back({quoteBytes(text, 200), length, hint});
    }

    // A message on standard error that a player started from the menu sees in the title.
    void tell(const std::string& message, const std::string& shortly) {
        say(message);
        notify(shortly);
    }

    // Print Screen: the frame as shown, saved off the game's thread.
    void savePictureNow() {
        const PixelRect& box = video_->pictureBox();
        pictures_.save(picture_.frame(), box.w, box.h, picturesFolder(), std::time(nullptr));
    }

    void takePictures() {
        while (const auto saved = pictures_.takeOutcome()) {
            if (saved->name.empty())
                tell("no picture saved: " + saved->error, "no picture saved");
            else
                notify("saved " + saved->name + " in " + shownFolder(saved->folder));
        }
    }

    SdlLibrary library_;  // first: destroyed last
    HostSettings options_;
    KeptFiles files_;
    std::unique_ptr<SdlVideo> video_;
    X11Watch watch_;
    SdlSound sound_;
    PaceClock pace_;
    OwedTick owed_;
    KeyReader keys_;
    KeyRepeater repeater_;
    std::unique_ptr<SdlPads> pads_;
    ControlKeys touch_;                        // the controls fingers hold
    std::map<SDL_FingerID, Control> fingers_;  // which finger holds which
    bool touchShown_ = false;                  // the controls show, from the first touch
    bool lineTyped_ = false;                   // the number prompt reads a line
    std::vector<std::string> typed_;
    std::optional<Recording> recording_;  // a replay's, to make it again from its start
    std::optional<ReplayScript> replay_;
    std::uint64_t replayEnd_ = 0;
    int progress_ = 0;
    // A replay watched: the reads made, the ticks held, and a step or a jump under way.
    std::uint64_t readsMade_ = 0;
    std::uint64_t ticks_ = 0;
    bool stepping_ = false;
    std::uint64_t stepTo_ = 0;  // the step holds again once this many reads are made
    static constexpr std::uint64_t noTarget = ~std::uint64_t{0};
    bool seekOn_ = false;
    std::uint64_t seekRead_ = noTarget;
    std::uint64_t seekTick_ = noTarget;
    const Screen* lastScreen_ = nullptr;  // the machine's screen, as the last call had it
    std::chrono::steady_clock::time_point barUntil_{};    // the position bar shows until then
    std::chrono::steady_clock::time_point seekPumped_{};  // a jump last took the events then
    std::uint32_t seekCalls_ = 0;
    static constexpr std::uint32_t seekCallsALook = 256;
    struct Target {
        std::uint64_t read = 0;
        std::uint64_t tick = 0;
    };
    std::optional<Target> againTo_;  // a jump back: the run is to be made again, to this
    // The serves of a replay, each as the first read after it, in order as they came; a
    // jump to the next serve that had none ahead ends at the next one it meets.
    struct Serves final : GameEvents {
        const std::uint64_t* readsMade = nullptr;
        std::vector<std::uint64_t> reads;
        bool ends = false;     // a jump is to end at the next serve
        bool reached = false;  // that serve came
        void ballLaunched(const GameState&) override {
            const std::uint64_t read = *readsMade;
            if (reads.empty() || reads.back() < read) reads.push_back(read);
            if (ends) reached = true;
        }
    } serves_;
    ScoreKeeper scores_{std::nullopt};
    ShownPicture picture_;  // the screen as last shown
    const Screen* shownScreen_ = nullptr;
    std::uint64_t shownVersion_ = ~std::uint64_t{0};
    bool pausedByKey_ = false;
    bool minimized_ = false;
    bool hadFocus_ = false;
    bool focused_ = false;
    struct Notice {
        std::string text;
        std::chrono::steady_clock::duration length;
        bool hint = false;
    };
    std::deque<Notice> notices_;  // the first shows in the title, from noticeEnd_ - length
    bool noticeShown_ = false;
    std::chrono::steady_clock::time_point noticeEnd_{};
    PictureSaver pictures_;
    std::optional<int> end_;  // the run ends at the next read, with this status
    bool lostTold_ = false;
};

}  // namespace

std::unique_ptr<Host> makeSdlHost(const HostSettings& options, std::optional<Recording> replay,
                                  std::string& error, GameEventList* events) {
    auto host = std::make_unique<SdlHost>(options, std::move(replay));
    if (!host->open(error)) return nullptr;
    if (events != nullptr && host->gameListener() != nullptr) events->add(host->gameListener());
    return host;
}

}  // namespace rovenda
