#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "services/errors.h"
#include "services/keyboard.h"
#include "services/screen.h"

namespace rovenda {

namespace {

// How soon a tone that finds the loudspeaker idle starts, and how far ahead of the audio
// clock the queue is played: the least the audio output needs to start a tone on time.
constexpr double soundLead = 0.012;
// A wait for the sound queue sleeps this long between looks at it.
constexpr double soundWaitNap = 4;
// A paused replay looks for the page's controls this often.
constexpr unsigned pauseNap = 10;
// A seek runs this long at most before the page has its moment for events and painting.
constexpr auto seekStretch = std::chrono::milliseconds(40);

// clang-format off
// The page object (Module.page, set up by the page's script) does the browser's part.
EM_JS(double, jsAudioTime, (), { return Module.page.audioTime(); });
EM_JS(void, jsTone, (double start, int frequency, double seconds), {
    Module.page.tone(start, frequency, seconds);
});
// Takes back what was scheduled to sound from `from` on: the queue was emptied.
EM_JS(void, jsCutTones, (double from), { Module.page.cutTones(from); });
// The run holds while the page is hidden or paused, or waits for the first gesture.
EM_JS(int, jsHeld, (), { return Module.page.held() ? 1 : 0; });
// The page wants this run to end (another recording is to be replayed).
EM_JS(int, jsStopRequested, (), { return Module.page.stopRequested() ? 1 : 0; });
// Resolves when the hold ends; nothing runs meanwhile.
EM_JS(void, jsWaitWhileHeld, (), {
    return Asyncify.handleSleep(function(wakeUp) { Module.page.whenFree(wakeUp); });
});
// A tick that came more than a whole period after its time: the page counts them.
EM_JS(void, jsLateTick, (), { Module.page.lateTick(); });
// A key typed and not yet taken.
EM_JS(int, jsKeysComing, (), { return Module.page.keysComing() ? 1 : 0; });
// The number prompt starts or ends reading a typed line: the page offers its keypad.
EM_JS(void, jsLineEntry, (int typing), { Module.page.lineEntry(typing !== 0); });
// The key prompt asks for one of the game's keys (1 right, 2 left, 3 serve, 4 sound), or
// has it (0): the page says which control to press.
EM_JS(void, jsKeyChoice, (int which), { Module.page.keyChoice(which); });
// The page reads its pads now, on the host's tick, and tells the host (WebHost::pad).
EM_JS(void, jsPollPads, (), { Module.page.pollPads(); });
// Sleeps `ms`, or less when a key is typed meanwhile.
EM_JS(void, jsSleepUntilKey, (double ms), {
    return Asyncify.handleSleep(function(wakeUp) { Module.page.sleepUntilKey(ms, wakeUp); });
});
// The keys typed since the last call, each as its length and its bytes, into `out`.
EM_JS(int, jsTakeKeys, (unsigned char* out, int room), {
    return Module.page.takeKeys(HEAPU8, out, room);
});
// The frame (RGBA) and the rectangles of it that changed (x, y, w, h each): the page
// reads them where they are in the module's memory.
EM_JS(void, jsShow, (const std::uint8_t* rgba, int width, int height, const int* rects, int count), {
    Module.page.show(rgba, width, height, rects, count);
});
EM_JS(int, jsTimeOfDay, (), {
    const now = new Date();
    const seconds = (now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds();
    return seconds * 100 + Math.floor(now.getMilliseconds() / 10);
});
// A seek reached its target: the page shows the replay from here.
EM_JS(void, jsSeekEnded, (), { Module.page.seekEnded(); });
// clang-format on

}  // namespace

WebHost::WebHost(const HostSettings& settings, std::optional<Recording> replay)
    : settings_(settings),
      pace_(settings.speed),
      repeater_(settings.keyRepeat),
      controls_(settings.keyRepeat),
      tones_(soundLead) {
    if (replay) {
        replayEnd_ = replay->end();
        replay_.emplace(std::move(*replay));
    }
}

void WebHost::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    if (jsStopRequested() != 0) throw ProgramExit{0};
    // A read for a tick a rest slept through, after the first: nothing came in since.
    if (!payOwedTick() && !owed_.takesKeys()) return;
    playSound();
    jsPollPads();
    takeRepeats();
    // The keys that ended a rest came after the ticks it slept through: they wait for the
    // read of the tick they came in.
    if (!owed_.takesKeys()) return;
    // Keys typed during a replay are taken too, and dropped: none waits for a later run.
    std::array<unsigned char, 3 * Keyboard::capacity> typed{};
    const int length = jsTakeKeys(typed.data(), static_cast<int>(typed.size()));
    if (replay_) {
        typed_.clear();
        watch(read);
        replay_->deliverKeys(read, keyboard);
        return;
    }
    // Taking them inside the host call ties each to the read it came before: the
    // keyboard's first, then those of the controls, the pads and the repeats.
    for (std::size_t i = 0; i < static_cast<std::size_t>(length);) {
        const std::size_t n = typed[i];
        keyboard.push(std::string(reinterpret_cast<const char*>(&typed[i + 1]), n));
        i += 1 + n;
    }
    for (const std::string& key : typed_) keyboard.push(key);
    typed_.clear();
}

void WebHost::hold(const Screen& screen) {
    screen_ = &screen;
    ++ticks_;
    if (owed_.behind() > 0) {
        // Straight on to the next read owed.
        owed_.owe(screen);
        return;
    }
    payOwedTick();
    owed_.owe(screen);
    turn();
}

void WebHost::waitForSound(const Screen& screen, Keyboard& keyboard) {
    screen_ = &screen;
    if (seeking()) {
        // As the headless run has it: the queue plays out at once, unheard.
        Host::waitForSound(screen, keyboard);
        seekBreath();
        return;
    }
    payOwedTick();
    // The win's colour flashes are seen only here, each while its notes play.
    show(screen);
    // What the game queued before it waited is scheduled at once.
    playSound();
    sleepUntil(Clock::now() + std::chrono::milliseconds(static_cast<int>(soundWaitNap)));
    turn();
}

std::int32_t WebHost::timeOfDay() {
    payOwedTick();
    return replay_ ? replay_->timeOfDay() : jsTimeOfDay();
}

void WebHost::connectSound(SoundQueue* queue) {
    // The machine, and with it the screen of a tick still owed, is going.
    if (queue == nullptr) owed_.forget();
    Host::connectSound(queue);
}

void WebHost::lineEntry(bool typing) noexcept {
    lineTyped_ = typing;
    if (typing) padValue_ = PadKeys::firstValue;
    jsLineEntry(typing ? 1 : 0);
}

void WebHost::keyChoice(KeyChoice which) noexcept { jsKeyChoice(static_cast<int>(which)); }

void WebHost::finish(const Screen& screen) {
    // The last screen at once: the run is over, there is no tick to wait for (and the
    // module does not sleep once the run has left the game).
    owed_.forget();
    show(screen);
}

bool WebHost::payOwedTick() {
    if (!owed_.owed()) return false;
    if (seeking()) {
        // Nothing shown, no sleep: the tick is paid at once.
        owed_.forget();
        seekBreath();
        return true;
    }
    const Screen* screen = owed_.owedScreen();
    SoundQueue* queue = connectedSound();
    Stillness now;
    now.watched = replay_.has_value();
    now.screenChanged = screen->version() != shownVersion_;
    now.soundPlaying = queue != nullptr && queue->size() != 0;
    now.keysComing = jsKeysComing() != 0 || keysComing();
    now.padOpen =
        std::any_of(pads_.begin(), pads_.end(), [](const auto& p) { return p.has_value(); });
    const bool paid = owed_.pay(
        pace_, mayRest(now),
        [this](const Screen& s) {
            show(s);
            // What this turn put on the sound queue is scheduled before the sleep, so a
            // tone starts with the frame that shows its cause, not a tick later.
            playSound();
        },
        [] { return Clock::now(); }, [](Clock::time_point tick) { sleepUntil(tick); },
        [](Clock::time_point until) {
            const double ms =
                std::chrono::duration<double, std::milli>(until - Clock::now()).count();
            jsSleepUntilKey(std::ceil(std::max(0.0, ms)));
        });
    // A turn that came late (a slow machine, a busy page) starts the schedule again from
    // now rather than rushing to catch up; one later than a whole tick the page counts.
    if (paid && pace_.lateness() > pace_.period()) jsLateTick();
    return paid;
}

bool WebHost::keysComing() const {
    if (!typed_.empty() || repeater_.holding() || controls_.holding()) return true;
    for (const auto& p : pads_)
        if (p && p->holding()) return true;
    return false;
}

void WebHost::takeRepeats() {
    const Clock::time_point now = Clock::now();
    repeater_.due(now, typed_);
    controls_.due(now, typed_);
    limitTyped();
}

void WebHost::limitTyped() {
    // Keys beyond what the buffer can take would be dropped by it anyway.
    if (typed_.size() > Keyboard::capacity) typed_.resize(Keyboard::capacity);
}

void WebHost::keyHeld(int code, const std::string& key) {
    repeater_.press(code, Clock::now());
    repeater_.add(key);
}

void WebHost::keyUp(int code) { repeater_.release(code); }

void WebHost::allUp() {
    repeater_.stop();
    controls_.releaseAll();
    for (auto& p : pads_)
        if (p) p->release();
}

void WebHost::control(Control c, bool down) {
    if (down)
        controls_.press(c, Clock::now(), typed_);
    else
        controls_.release(c, Clock::now());
    limitTyped();
}

void WebHost::pad(int index, const PadState& state) {
    if (index < 0 || index >= maxPads) return;
    std::optional<PadKeys>& p = pads_[static_cast<std::size_t>(index)];
    if (!p) p.emplace(settings_.keyRepeat);
    const int before = p->value();
    p->update(state, lineTyped_, Clock::now(), typed_);
    if (p->value() != before) padValue_ = p->value();
    limitTyped();
}

void WebHost::padGone(int index) {
    if (index < 0 || index >= maxPads) return;
    pads_[static_cast<std::size_t>(index)].reset();
}

void WebHost::turn() {
    if (jsHeld() != 0) {
        // What the page shows meanwhile (the title before the first gesture) is the step
        // as the game drew it.
        if (const Screen* owed = owed_.owedScreen()) show(*owed);
        allUp();
        jsWaitWhileHeld();
        // The time the run was held does not count: the pace goes on from now, and the
        // sound from where it stopped (the page's audio clock stood still meanwhile).
        pace_ = PaceClock(settings_.speed, Clock::now());
    }
    playSound();
}

void WebHost::playSound() {
    if (seeking()) return;
    if (SoundQueue* queue = connectedSound())
        tones_.advance(
            *queue, jsAudioTime(),
            [](double start, int frequency, double seconds) { jsTone(start, frequency, seconds); },
            [](double from) { jsCutTones(from); });
}

void WebHost::show(const Screen& screen) {
    if (screen.version() == shownVersion_) return;
    shownVersion_ = screen.version();
    // Only what changed goes to the page: a moving ball is a few dozen pixels, and the
    // canvas work the browser does for a frame grows with what it is handed.
    const std::vector<PixelRect>& areas = shown_.update(screen);
    if (areas.empty()) return;  // the same picture: nothing to paint
    const Frame& frame = shown_.frame();
    rgba_.resize(frame.pixels.size() * 4);
    rects_.clear();
    for (const PixelRect& a : areas) {
        for (int y = a.y; y < a.y + a.h; ++y) {
            const std::size_t first = static_cast<std::size_t>(y * frame.width + a.x);
            std::uint8_t* out = &rgba_[first * 4];
            for (std::size_t i = first; i < first + static_cast<std::size_t>(a.w); ++i) {
                const std::uint32_t p = frame.pixels[i];
                *out++ = static_cast<std::uint8_t>(p >> 16);
                *out++ = static_cast<std::uint8_t>(p >> 8);
                *out++ = static_cast<std::uint8_t>(p);
                *out++ = 0xFF;
            }
        }
        rects_.insert(rects_.end(), {a.x, a.y, a.w, a.h});
    }
    jsShow(rgba_.data(), frame.width, frame.height, rects_.data(), static_cast<int>(areas.size()));
}

void WebHost::setSpeed(double speed) {
    settings_.speed = speed;
    pace_ = PaceClock(speed, Clock::now());
}

bool WebHost::seek(std::uint64_t read, std::uint64_t tick) {
    if (!replay_) return false;
    seekRead_ = read;
    seekTick_ = tick;
    if (!targetAhead()) return false;
    if (seekOn_) return true;
    // What was handed to the loudspeaker ahead of now is not to be heard any more.
    if (SoundQueue* queue = connectedSound()) {
        queue->playOut();
        playSound();
    }
    seekOn_ = true;
    holding_ = false;
    lastBreath_ = Clock::now();
    return true;
}

void WebHost::watch(std::uint64_t read) {
    read_ = read;
    if (seekOn_ && !targetAhead()) {
        seekOn_ = false;
        // The sound the game queued on the way is not the sound of this moment.
        if (SoundQueue* queue = connectedSound()) queue->playOut();
        playSound();
        pace_ = PaceClock(settings_.speed, Clock::now());
        if (screen_ != nullptr) show(*screen_);
        jsSeekEnded();
    }
    if (!paused_ || seekOn_) return;
    if (steps_ > 0) {
        --steps_;
        return;
    }
    if (screen_ != nullptr) show(*screen_);
    allUp();
    holding_ = true;
    while (paused_ && steps_ == 0 && !seekOn_) {
        if (jsStopRequested() != 0) {
            holding_ = false;
            throw ProgramExit{0};
        }
        emscripten_sleep(pauseNap);
    }
    holding_ = false;
    if (steps_ > 0 && !seekOn_) --steps_;
    // The pause does not count: the pace goes on from now.
    pace_ = PaceClock(settings_.speed, Clock::now());
}

void WebHost::seekBreath() {
    const Clock::time_point now = Clock::now();
    if (now - lastBreath_ < seekStretch) return;
    emscripten_sleep(0);
    lastBreath_ = Clock::now();
}

void WebHost::sleepUntil(Clock::time_point until) {
    const double wait = std::chrono::duration<double, std::milli>(until - Clock::now()).count();
    // Even a turn that is late gives the browser its moment for events and painting.
    emscripten_sleep(wait > 0 ? static_cast<unsigned>(std::ceil(wait)) : 0);
}

}  // namespace rovenda
