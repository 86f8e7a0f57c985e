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
#include "formats/recording_writer.h"
#include "formats/replay_script.h"
#include "hosts/core/interactive_host.h"
#include "hosts/core/key_repeat.h"
#include "hosts/window/icon.h"
#include "hosts/window/picture_saver.h"
#include "hosts/window/score_keeper.h"
#include "hosts/window/sdl_audio.h"
#include "hosts/window/sdl_keys.h"
#include "hosts/window/sdl_pads.h"
#include "hosts/window/sdl_video.h"
#include "hosts/window/settings.h"
#include "hosts/window/x11_watch.h"
#include "picture/render.h"
#include "process/stop_signals.h"
#include "process/system.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/screen.h"

namespace rovenda {

namespace {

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
    const sys::Now now = sys::now();
    const std::tm local = sys::localTime(now.seconds);
    const std::int32_t seconds = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
    return seconds * 100 + static_cast<std::int32_t>(now.nanoseconds / 10'000'000);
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

// How often a jump under way takes the window's events.
constexpr auto seekPumpTime = std::chrono::milliseconds(10);
// How long the position bar shows after a key of the replay watched.
constexpr auto barTime = std::chrono::seconds(3);

// The keys of a replay watched (the game reads only its recording then, so they are free):
// `.` steps one read, `[` and `]` slow down and speed up, Left and Right jump ten seconds
// back and on, Page Up and Page Down to the serve before and the next, Home and End to the
// start and the end. None is taken with Ctrl, Alt or the logo key.
std::optional<WatchAction> watchActionOf(const SDL_Keysym& key) {
    if ((key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return std::nullopt;
    switch (key.sym) {
    case SDLK_PERIOD: return WatchAction::step;
    case SDLK_LEFTBRACKET: return WatchAction::slower;
    case SDLK_RIGHTBRACKET: return WatchAction::faster;
    default: break;
    }
    switch (key.scancode) {
    case SDL_SCANCODE_LEFT: return WatchAction::backTen;
    case SDL_SCANCODE_RIGHT: return WatchAction::forwardTen;
    case SDL_SCANCODE_PAGEUP: return WatchAction::backBall;
    case SDL_SCANCODE_PAGEDOWN: return WatchAction::forwardBall;
    case SDL_SCANCODE_HOME: return WatchAction::home;
    case SDL_SCANCODE_END: return WatchAction::end;
    default: return std::nullopt;
    }
}

// Held, these repeat at the desktop's rate: a step, and the jumps of ten seconds, each
// going on from where the jump under way is going.
bool repeatsWhenHeld(WatchAction action) {
    return action == WatchAction::step || action == WatchAction::backTen ||
           action == WatchAction::forwardTen;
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
    if (h.size() <= 1 || folder.size() <= h.size() || folder.compare(0, h.size(), h) != 0 ||
        folder[h.size()] != '/')
        return folder;
    // Appended, not `"~" + std::string`, which GCC 12's -Wrestrict misreads when optimised.
    std::string shown = "~";
    shown.append(folder, h.size());
    return shown;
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

// The window host: the interactive host (hosts/core/interactive_host.h) on SDL. Each turn
// handles the window's events; while paused, it holds the game inside the turn.
class SdlHost final : public InteractiveHost {
public:
    SdlHost(const HostSettings& options, std::optional<Recording> replay)
        : InteractiveHost(options, std::move(replay)),
          options_(options),
          files_([](const std::string& what) { say(what); }) {}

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
        files_.load(!replaying());
        const Settings& settings = files_.settings();
        options_ = withSettings(options_, settings);
        if (!replaying()) scores_ = ScoreKeeper(files_.scores());
        video_ = SdlVideo::open(
            options_, WindowState{settings.window, settings.maximized.value_or(false), false},
            error);
        if (!video_) return false;
        watch_.watch(video_->x11Display(), video_->x11Window());
        const IconImage icon = windowIcon();
        video_->setIcon(icon.rgba, icon.width, icon.height);
        // Only keys, text, fingers, pads, the mouse (its moves show the cursor again, its
        // buttons hold the position bar of a replay), files dropped and the window's own
        // events matter; the rest would only fill the event queue.
        SDL_EventState(SDL_MOUSEWHEEL, SDL_IGNORE);
        SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
        SDL_StartTextInput();
        pads_.open();
        if (const std::string told = sound_.open(options_.mute, options_.volume); !told.empty())
            tell(told, "no audio device");
        // A replay's title shows how far it is from the start.
        if (!replaying()) notify(keysHint, hintTime, true);
        tellCutShort();
        // The settings file's, the pace from now.
        configure(options_);
        updateTitle();
        return true;
    }

    void finish(const Screen& screen) override {
        payOwedTick();
        if (!gone()) show(screen);
        // (Past a lost connection SDL still tells where the window was last.)
        if (video_) files_.keepWindow(video_->state());
    }

    // The game's events of every run: a game played keeps the scores, a replay's games are
    // not the player's (its serves and games are the watcher's).
    GameEvents* gameListener() { return &listener_; }

private:
    // --- The platform's part of the interactive host ---
    void turn(Turn) override { handleEvents(); }

    void show(const Screen& screen) override {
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

    void sleepUntil(Clock::time_point until) override { std::this_thread::sleep_until(until); }

    // Sleeps until `until`, or until an event or a stop request comes; the events are left
    // for the read to take. A notice in the title ends the rest when it is to go.
    void restUntil(Clock::time_point until) override {
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return;
        if (!notices_.empty()) until = std::min(until, noticeEnd_);
        watch_.waitForInput(until, stopSignalWakeFd());
    }

    void advanceSound() override { sound_.advance(); }
    std::int32_t localTimeOfDay() override { return rovenda::localTimeOfDay(); }

    // A key down may still type (an input method's text comes after the key's event).
    bool keysDown() const override {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        return std::any_of(state, state + count, [](Uint8 down) { return down != 0; });
    }

    // Without a wait on the display's connection, or with it gone, there is nothing to be
    // woken by; a picture being saved is to be told of in the title when it is.
    bool mayRestHere() const override { return watch_.canWait() && !gone() && !pictures_.busy(); }
    bool screenChanged(const Screen& screen) const override {
        return screen.version() != shownVersion_ || video_->damaged();
    }
    bool soundPlaying() const override { return !sound_.quiet(); }
    bool stopPending() const override { return stopSignal() != 0; }
    void jumpBreath() override { seekPump(); }
    void soundCut(bool cut) override { sound_.hold(cut); }
    void runMadeAgain() override {
        shownScreen_ = nullptr;
        shownVersion_ = ~std::uint64_t{0};
    }
    void soundConnected(SoundQueue* queue) override { sound_.connect(queue); }
    void replayStarts() override {
        pausedByKey_ = false;
        sound_.hold(false);
        notices_.clear();
        noticeShown_ = false;
        tellCutShort();
        updateTitle();
    }
    // While the number prompt reads a line, a pad's up and down choose the value and the
    // touch controls are the keypad.
    void lineEntryChanged(bool) noexcept override { releaseFingers(); }

    // --- The window's own ---
    void handleEvents() {
        if (watcher() != nullptr && watcher()->jumping()) {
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
        takeRepeats();
    }

    // A jump takes the events every few milliseconds only, and runs at the headless speed
    // between: the core breathes once in so many reads (InteractiveHost::jumpBreathReads),
    // so a look at the clock each time costs the jump nothing to speak of.
    void seekPump() {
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

    // Everything held comes up: keys, pads and fingers.
    void releaseHeld() {
        repeater().stop();
        pads_.releaseAll(pads());
        releaseFingers();
    }

    // The game takes no step and the sound stands still until the pause ends; keys
    // typed meanwhile are not the game's.
    void waitWhilePaused() {
        sound_.hold(true);
        releaseHeld();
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
        typed().clear();
        repeater().stop();
        pads_.releaseAll(pads());
        // A jump begun while paused stays unheard.
        sound_.hold(watcher() != nullptr && watcher()->jumping());
    }

    bool paused() const {
        if (ending()) return false;
        if (minimized_) return true;
        // A replay is watched, not played, and goes on without the focus.
        if (replaying()) return watcher()->holds();
        if (pausedByKey_) return true;
        // A window that never had the focus (a bare X server) plays on.
        return hadFocus_ && !focused_;
    }

    void handle(const SDL_Event& event) {
        if (pads_.handle(event, pads(), lineTyped(), KeyRepeater::Clock::now(), typed())) {
            limitTyped();
            return;
        }
        switch (event.type) {
        case SDL_QUIT:  // the last window closed
            endRun(0);
            break;
        case SDL_WINDOWEVENT: handleWindowEvent(event.window); break;
        case SDL_KEYDOWN: handleKeyDown(event.key); break;
        case SDL_KEYUP: repeater().release(event.key.keysym.scancode); break;
        case SDL_TEXTINPUT: {
            const std::size_t before = typed().size();
            keys_.text(event.text.text, typed());
            for (std::size_t i = before; i < typed().size(); ++i) repeater().add(typed()[i]);
            break;
        }
        case SDL_MOUSEMOTION:
            // A touch screen moves the mouse too: the cursor stays hidden for it, and its
            // fingers are taken as fingers.
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            video_->mouseMoved();
            pointerMoved(event.motion.x);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT)
                pointerDown(event.button.x, event.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT)
                pointerUp(event.button.x);
            break;
        case SDL_DROPFILE:
            if (event.drop.file != nullptr) {
                dropped(event.drop.file);
                SDL_free(event.drop.file);
            }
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
            if (key.repeat == 0) {
                if (replaying())
                    watcher()->togglePause();
                else
                    pausedByKey_ = !pausedByKey_;
            }
            barUntil_ = std::chrono::steady_clock::now() + barTime;
            return;
        }
        if (isPictureKey(sym)) {
            if (key.repeat == 0) savePictureNow();
            return;
        }
        if (replaying()) {
            if (const auto action = watchActionOf(sym)) {
                barUntil_ = std::chrono::steady_clock::now() + barTime;
                if (key.repeat == 0 || repeatsWhenHeld(*action)) watcher()->act(*action);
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
        repeater().press(sym.scancode, KeyRepeater::Clock::now());
        const std::size_t before = typed().size();
        keys_.keyDown(sym, typed());
        for (std::size_t i = before; i < typed().size(); ++i) repeater().add(typed()[i]);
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
            releaseHeld();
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
        // In a replay a finger holds the position bar.
        if (replaying() && fingerOnBar(type, finger)) return;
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
                    controls().release(static_cast<Control>(before), at);
                    fingers_.erase(held);
                }
                if (now >= 0) {
                    controls().press(static_cast<Control>(now), at, typed());
                    fingers_[finger.fingerId] = static_cast<Control>(now);
                }
            }
            limitTyped();
        }
        showTouch();
    }

    bool fingerOnBar(Uint32 type, const SDL_TouchFingerEvent& finger) {
        const auto x = static_cast<int>(finger.x * static_cast<float>(video_->canvasWidth()));
        const auto y = static_cast<int>(finger.y * static_cast<float>(video_->canvasHeight()));
        if (type == SDL_FINGERDOWN && !dragging_) {
            pointerDown(x, y);
            if (dragging_) barFinger_ = finger.fingerId;
            return dragging_.has_value();
        }
        if (!dragging_ || finger.fingerId != barFinger_) return false;
        if (type == SDL_FINGERUP)
            pointerUp(x);
        else
            pointerMoved(x);
        return true;
    }

    void releaseFingers() noexcept {
        controls().releaseAll();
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
        video_->setTouch(touchShown_, lineTyped(), pressed);
    }

    // "0:04, game 1, ball 2, read 120 of 3560": the time the replay has played at its pace,
    // the game and the ball under way (as the page shows them), and the reads made against
    // the replay's length.
    std::string replayPosition() const {
        const ReplayWatcher& w = *watcher();
        const auto seconds = w.ticks() / static_cast<std::uint64_t>(PaceClock::ticksPerSecond);
        char clock[32];
        std::snprintf(clock, sizeof clock, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
        std::string at = clock;
        if (w.game() > 0) at += ", game " + std::to_string(w.game());
        if (w.ball() > 0) at += ", ball " + std::to_string(w.ball());
        return at + ", read " + std::to_string(w.reads()) + " of " + std::to_string(replayEnd());
    }

    // A replay's position bar shows while it is paused or jumps, and for a while after a
    // key of the replay watched (or Pause); it is drawn at the next show.
    void updateBar() {
        if (!replaying() || replayEnd() == 0) return;
        const bool shown = paused() || watcher()->jumping() || dragging_ ||
                           std::chrono::steady_clock::now() < barUntil_;
        // Dragged, it shows where the pointer is.
        const double part =
            dragging_ ? *dragging_
                      : static_cast<double>(watcher()->reads()) / static_cast<double>(replayEnd());
        video_->setBar(shown ? std::optional<double>(part) : std::nullopt);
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
            if (replaying()) title += ", " + replayPosition();
        } else if (!replaying() && lineTyped() && pads().any()) {
            // The pad's value for the skill prompt, outside the game's picture: the pad's
            // player needs it now (the notices wait).
            title += " - skill " + std::to_string(pads().value()) +
                     ": up and down to choose, the south button to enter";
        } else if (!notices_.empty()) {
            if (!noticeShown_) {
                noticeShown_ = true;
                noticeEnd_ = now + notices_.front().length;
            }
            title += " - " + notices_.front().text;
        } else if (replaying()) {
            const std::uint64_t end = replayEnd();
            const std::uint64_t progress = end > 0 ? watcher()->reads() * 100 / end : 0;
            title += " - replay " + std::to_string(std::min<std::uint64_t>(progress, 100)) + "%, " +
                     replayPosition() + ", speed " + speedText(watcher()->speed());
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

    // A recording with no `end` replays the game so far; the title says so for a while, as
    // standard error does.
    void tellCutShort() {
        const Recording* r = recording();
        if (r == nullptr || r->cutLine() == 0) return;
        notify("the recording is cut short: the game so far, to read " + std::to_string(r->end()),
               hintTime);
    }

    // A file dropped onto the window: a recording is replayed at once (the run under way
    // ends for its outputs, a game played is kept); anything else is told and changes
    // nothing.
    void dropped(const char* path) {
        try {
            RecordingLimits limits;
            limits.takeCutShort = true;
            Recording r = Recording::open(path, limits);
            if (r.cutLine() != 0)
                say(r.name() + ":" + std::to_string(r.cutLine()) +
                    ": the recording is cut short, with no \"end\": replaying the game so far, "
                    "up to read " +
                    std::to_string(r.end()));
            replayNext(std::move(r));
        } catch (const RecordingError& e) {
            tell(e.what(), "not a recording that replays: " + shownFolder(path));
        }
    }

    // The position bar under the mouse or a finger: pressed, it follows the pointer, and
    // let go the replay jumps to the read under it.
    void pointerDown(int x, int y) {
        if (!replaying() || replayEnd() == 0) return;
        const std::optional<double> part = video_->barPartAt(x, y);
        if (!part) return;
        dragging_ = part;
        barUntil_ = std::chrono::steady_clock::now() + barTime;
        updateBar();
    }
    void pointerMoved(int x) {
        if (!dragging_) return;
        dragging_ = video_->barPartOfX(x);
        barUntil_ = std::chrono::steady_clock::now() + barTime;
        updateBar();
    }
    void pointerUp(int x) {
        if (!dragging_) return;
        const double part = video_->barPartOfX(x);
        dragging_.reset();
        barUntil_ = std::chrono::steady_clock::now() + barTime;
        watcher()->toRead(
            static_cast<std::uint64_t>(std::llround(part * static_cast<double>(replayEnd()))));
        updateBar();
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

    // Hands the game's events to the scores, or in a replay to its watcher. Neither
    // looks at the flight's steps, so a step (a read in flight) costs no call through here.
    struct Listener final : GameEvents {
        explicit Listener(SdlHost& host) : host_(host) {}
        GameEvents& to() {
            return host_.replaying() ? static_cast<GameEvents&>(*host_.watcher())
                                     : static_cast<GameEvents&>(host_.scores_);
        }
        void gameStarted(const GameState& st) override { to().gameStarted(st); }
        void ballLaunched(const GameState& st) override { to().ballLaunched(st); }
        void gameEnded(const GameState& st) override { to().gameEnded(st); }
        SdlHost& host_;
    };

    SdlLibrary library_;  // first: destroyed last
    HostSettings options_;
    WindowFiles files_;
    std::unique_ptr<SdlVideo> video_;
    X11Watch watch_;
    SdlSound sound_;
    KeyReader keys_;
    SdlPads pads_;
    std::map<SDL_FingerID, Control> fingers_;           // which finger holds which control
    bool touchShown_ = false;                           // the controls show, from the first touch
    std::chrono::steady_clock::time_point barUntil_{};  // the position bar shows until then
    std::optional<double> dragging_;  // the bar is held by the mouse or a finger, there
    SDL_FingerID barFinger_ = 0;      // the finger that holds it
    std::chrono::steady_clock::time_point seekPumped_{};  // a jump last took the events then
    ScoreKeeper scores_{std::nullopt};
    Listener listener_{*this};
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
