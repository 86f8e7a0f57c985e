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
    : InteractiveHost(settings, std::move(replay)), tones_(soundLead) {}

void WebHost::readStarts() {
    if (jsStopRequested() != 0) throw ProgramExit{0};
}

void WebHost::turn(Turn at) {
    if (at == Turn::read) {
        playSound();
        jsPollPads();
        takeRepeats();
        return;
    }
    if (jsHeld() != 0) {
        // What the page shows meanwhile (the title before the first gesture) is the step
        // as the game drew it.
        if (const Screen* screen = lastScreen()) show(*screen);
        allUp();
        jsWaitWhileHeld();
        // The time the run was held does not count: the pace goes on from now, and the
        // sound from where it stopped (the page's audio clock stood still meanwhile).
        restartPace();
    }
    playSound();
}

// Keys typed during a replay are taken too, and dropped: none waits for a later run.
// Taking them inside the host call ties each to the read it came before: the keyboard's
// first, then those of the controls, the pads and the repeats.
void WebHost::takeKeys(Keyboard& keyboard, bool replay) {
    std::array<unsigned char, 3 * Keyboard::capacity> typed{};
    const int length = jsTakeKeys(typed.data(), static_cast<int>(typed.size()));
    if (replay) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(length);) {
        const std::size_t n = typed[i];
        keyboard.push(std::string(reinterpret_cast<const char*>(&typed[i + 1]), n));
        i += 1 + n;
    }
}

std::int32_t WebHost::localTimeOfDay() { return jsTimeOfDay(); }

// A machine's queue numbers its entries from its first: a run made again for a jump back
// starts a schedule of its own (what the last one handed on ahead was cut as the jump
// began).
void WebHost::soundConnected(SoundQueue* queue) {
    if (queue != nullptr) tones_ = ToneSchedule(soundLead);
}

void WebHost::lineEntryChanged(bool typing) noexcept { jsLineEntry(typing ? 1 : 0); }

void WebHost::keyChoice(KeyChoice which) noexcept { jsKeyChoice(static_cast<int>(which)); }

void WebHost::finish(const Screen& screen) {
    // The last screen at once: the run is over, there is no tick to wait for (and the
    // module does not sleep once the run has left the game).
    forgetOwedTick();
    show(screen);
}

void WebHost::restUntil(Clock::time_point until) {
    const double ms = std::chrono::duration<double, std::milli>(until - Clock::now()).count();
    jsSleepUntilKey(std::ceil(std::max(0.0, ms)));
}

// One later than a whole tick the page counts.
void WebHost::lateTick() { jsLateTick(); }

bool WebHost::keysDown() const { return jsKeysComing() != 0; }

bool WebHost::soundPlaying() const {
    const SoundQueue* queue = connectedSound();
    return queue != nullptr && queue->size() != 0;
}

void WebHost::keyHeld(int code, const std::string& key) {
    repeater().press(code, Clock::now());
    repeater().add(key);
}

void WebHost::keyUp(int code) { repeater().release(code); }

void WebHost::control(Control c, bool down) {
    if (down)
        controls().press(c, Clock::now(), typed());
    else
        controls().release(c, Clock::now());
    limitTyped();
}

void WebHost::pad(int index, const PadState& state) {
    if (index < 0 || index >= maxPads) return;
    pads().update(index, state, lineTyped(), Clock::now(), typed());
    limitTyped();
}

void WebHost::padGone(int index) {
    if (index < 0 || index >= maxPads) return;
    pads().gone(index);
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

void WebHost::setPaused(bool paused) {
    if (ReplayWatcher* w = watcher()) w->setPaused(paused);
    holding_ = holding_ && paused;
}

void WebHost::setSpeed(double speed) {
    if (ReplayWatcher* w = watcher()) w->setSpeed(speed);
}

void WebHost::soundCut(bool cut) {
    // What was handed to the loudspeaker ahead of now is not to be heard any more.
    playSound();
    if (cut) lastBreath_ = Clock::now();
}

void WebHost::jumpEnded() { jsSeekEnded(); }

void WebHost::holdAtRead() {
    if (const Screen* screen = lastScreen()) show(*screen);
    allUp();
    holding_ = true;
    while (watcher()->holds()) {
        if (jsStopRequested() != 0) {
            holding_ = false;
            throw ProgramExit{0};
        }
        emscripten_sleep(pauseNap);
    }
    holding_ = false;
    // The pause does not count: the pace goes on from now.
    restartPace();
}

void WebHost::jumpBreath() {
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
