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

// The steps of the flight a second at speed 1, as in the window.
constexpr double ticksPerSecond = 30;
// How soon a tone that finds the loudspeaker idle starts, and how far ahead of the audio
// clock the queue is played: the least the audio output needs to start a tone on time.
constexpr double soundLead = 0.012;
// A wait for the sound queue sleeps this long between looks at it.
constexpr double soundWaitNap = 4;
// The ticks a still screen sleeps through at once: a key wakes it at once anyway.
constexpr int stillTicks = 8;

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
// A key typed and not yet taken, or one held down (it will repeat).
EM_JS(int, jsKeysComing, (), { return Module.page.keysComing() ? 1 : 0; });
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
// clang-format on

}  // namespace

WebHost::WebHost(double speed, std::optional<Recording> replay)
    : period_(1000 / (ticksPerSecond * speed)), tones_(soundLead) {
    if (replay) replay_.emplace(std::move(*replay));
    deadline_ = emscripten_get_now();
}

void WebHost::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    if (jsStopRequested() != 0) throw ProgramExit{0};
    playSound();
    // The reads of ticks slept through came before any key that woke the sleep.
    if (catchUp_ > 0) return;
    // Keys typed during a replay are taken too, and dropped: none waits for a later run.
    std::array<unsigned char, 3 * Keyboard::capacity> typed{};
    const int length = jsTakeKeys(typed.data(), static_cast<int>(typed.size()));
    if (replay_) {
        replay_->deliverKeys(read, keyboard);
        return;
    }
    // Taking them inside the host call ties each to the read it came before.
    for (std::size_t i = 0; i < static_cast<std::size_t>(length);) {
        const std::size_t n = typed[i];
        keyboard.push(std::string(reinterpret_cast<const char*>(&typed[i + 1]), n));
        i += 1 + n;
    }
}

void WebHost::hold(const Screen& screen) {
    if (catchUp_ > 0) {
        --catchUp_;
        return;
    }
    // Waiting at a prompt or for the serve: nothing on the screen moves, nothing sounds,
    // no key is on its way. Each tick still makes its read (a recording made here keeps
    // the window's pace), but the page sleeps through several at once, or until a key,
    // and makes the reads of the ticks it slept through when it wakes.
    const bool still = !replay_ && screen.version() == shownVersion_ &&
                       (connectedSound() == nullptr || connectedSound()->size() == 0) &&
                       jsKeysComing() == 0;
    show(screen);
    // What this turn put on the sound queue is scheduled before the sleep, so a tone
    // starts with the frame that shows its cause, not a tick later.
    playSound();
    deadline_ += period_;
    double now = emscripten_get_now();
    // A turn that came late (a slow machine, a busy page) starts the schedule again
    // from now, rather than rushing to catch up.
    if (deadline_ < now) {
        if (now - deadline_ > period_) jsLateTick();
        deadline_ = now;
    }
    if (still) {
        jsSleepUntilKey(std::ceil(deadline_ + (stillTicks - 1) * period_ - now));
        now = emscripten_get_now();
        const int passed = static_cast<int>(std::floor((now - deadline_) / period_));
        catchUp_ = std::clamp(passed, 0, stillTicks - 1);
        deadline_ += catchUp_ * period_;
    } else {
        sleepUntil(deadline_);
    }
    turn();
}

void WebHost::waitForSound(const Screen& screen, Keyboard&) {
    // The win's colour flashes are seen only here, each while its notes play.
    show(screen);
    // What the game queued before it waited is scheduled at once, as in `hold`.
    playSound();
    sleepUntil(emscripten_get_now() + soundWaitNap);
    turn();
}

std::int32_t WebHost::timeOfDay() { return replay_ ? replay_->timeOfDay() : jsTimeOfDay(); }

void WebHost::turn() {
    if (jsHeld() != 0) {
        jsWaitWhileHeld();
        // The time the run was held does not count: the pace goes on from now, and the
        // sound from where it stopped (the page's audio clock stood still meanwhile).
        deadline_ = emscripten_get_now();
    }
    playSound();
}

void WebHost::playSound() {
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

void WebHost::sleepUntil(double until) {
    const double wait = until - emscripten_get_now();
    // Even a turn that is late gives the browser its moment for events and painting.
    emscripten_sleep(wait > 0 ? static_cast<unsigned>(std::ceil(wait)) : 0);
}

}  // namespace rovenda
