// The window host in this process, on an Xvfb display of the test's own: its pace, its
// keys, its sound and its ways of ending. SDL's disk audio driver stands in for the sound
// card. (Each test runs in a process of its own under CTest, so setenv is safe here.)
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "hosts/window/sdl_audio.h"
#include "hosts/window/sdl_host.h"
#include "hosts/window/sdl_video.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/machine.h"
#include "services/screen.h"
#include "services/sound.h"
#include "services/sound_queue.h"
#include "tests/window/window_support.h"

namespace rovenda {
namespace {

using namespace window_testing;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class WindowHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->running()) << "Xvfb did not start: " << server_->log();
        useDisplayInThisProcess(server_->display(), dir_);
        ::setenv("XDG_PICTURES_DIR", dir_.file("pictures").c_str(), 1);
    }

    std::unique_ptr<Host> open(const HostSettings& options = {},
                               std::optional<Recording> replay = {}) {
        std::string error;
        auto host = makeSdlHost(options, std::move(replay), error);
        EXPECT_TRUE(host) << error;
        return host;
    }

    static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    static void pushText(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        push(e);
    }
    static void pushKey(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        push(e);
    }

    // Seconds until the queue has played out, the host taking its turns at the pace. The
    // rates themselves are tested on an injected clock; here only that the queue plays
    // out, and not sooner than its sound lasts. A host that never drains it fails here
    // after 20 s, however loaded the machine is.
    static double drainTime(Host& host, SoundQueue& queue) {
        Screen screen;
        Keyboard keyboard;
        host.connectSound(&queue);  // as the machine does when it is built
        queue.push({440, 44});      // 113.3 ms
        const auto start = Clock::now();
        // As the services wait for the queue to play out.
        while (queue.size() > 0 && secondsSince(start) < 20) host.waitForSound(screen, keyboard);
        const double seconds = secondsSince(start);
        EXPECT_EQ(queue.size(), 0) << "the queue did not play out";
        host.connectSound(nullptr);
        return seconds;
    }

    TempDir dir_;
    std::unique_ptr<XvfbServer> server_;
};

TEST_F(WindowHost, HoldKeepsThirtyTicksASecond) {
    for (const double speed : {1.0, 4.0}) {
        HostSettings options;
        options.speed = speed;
        auto host = open(options);
        ASSERT_TRUE(host);
        Screen screen;
        host->hold(screen);
        const auto start = Clock::now();
        for (int i = 0; i < 30; ++i) host->hold(screen);
        // Never sooner than the schedule of the speed asked for (the rate itself is
        // tested on an injected clock in pace_test.cpp).
        const double seconds = secondsSince(start);
        EXPECT_GT(seconds, 1.0 / speed - 0.01) << "speed " << speed;
    }
}

TEST_F(WindowHost, TypedTextEntersTheBufferAtTheNextRead) {
    auto host = open();
    ASSERT_TRUE(host);
    Keyboard keyboard;
    pushText("d");
    pushText("D");
    host->deliverKeys(0, keyboard);
    EXPECT_EQ(keyboard.read(), "d");
    EXPECT_EQ(keyboard.read(), "D");
    EXPECT_EQ(keyboard.read(), "");
}

TEST_F(WindowHost, AltLetterIsOneKeyAndAltEnterNone) {
    auto host = open();
    ASSERT_TRUE(host);
    Keyboard keyboard;
    pushKey(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT);
    pushText("q");
    pushKey(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    pushKey(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE);
    host->deliverKeys(0, keyboard);
    EXPECT_EQ(keyboard.read(), std::string("\0\x10", 2));
    EXPECT_EQ(keyboard.read(), std::string("\0\x4b", 2));
    EXPECT_EQ(keyboard.read(), "");
}

TEST_F(WindowHost, AKeyIntoAFullBufferIsDropped) {
    auto host = open();
    ASSERT_TRUE(host);
    Keyboard keyboard;
    for (int i = 0; i < 20; ++i) pushText("x");
    host->deliverKeys(0, keyboard);
    EXPECT_EQ(keyboard.size(), Keyboard::capacity);
}

TEST_F(WindowHost, ClosingTheWindowEndsTheRun) {
    auto host = open();
    ASSERT_TRUE(host);
    Screen screen;
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = 1;
    push(close);
    // Seen during a hold, the end comes at the next read, before it: the read a
    // recording's `end` names, where its replay ends too.
    EXPECT_NO_THROW(host->hold(screen));
    Keyboard keyboard;
    try {
        host->deliverKeys(0, keyboard);
        FAIL() << "the run went on";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
}

TEST_F(WindowHost, QuitEndsTheRun) {
    auto host = open();
    ASSERT_TRUE(host);
    Keyboard keyboard;
    // What SDL makes of Ctrl+C or SIGTERM in the terminal, or the last window closed.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    try {
        host->deliverKeys(0, keyboard);
        FAIL() << "the run went on";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
}

TEST_F(WindowHost, ReplayTakesOnlyItsOwnKeysAndTimes) {
    auto host =
        open({}, parseRecording("rovenda-recording 1\ntime 12:00:07\nkey 0 78\nend 3\n", "test"));
    ASSERT_TRUE(host);
    Keyboard keyboard;
    pushText("d");
    host->deliverKeys(0, keyboard);
    EXPECT_EQ(keyboard.read(), "x");
    EXPECT_EQ(keyboard.read(), "");
    EXPECT_EQ(host->timeOfDay(), (12 * 3600 + 7) * 100);
    host->deliverKeys(2, keyboard);
    EXPECT_EQ(keyboard.read(), "");
    EXPECT_THROW(host->deliverKeys(3, keyboard), ProgramExit);
}

// The local time to the hundredth, as the machine's clock reads it.
int localHundredths() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
           static_cast<int>(now.tv_nsec / 10'000'000);
}

// In a zone 5 h 45 min east of UTC, so that the local time is not the UTC time: the
// host's reading falls between two readings of the local time taken around it.
TEST_F(WindowHost, TimeOfDayIsTheLocalTimeToTheHundredth) {
    ::setenv("TZ", "RVT-5:45", 1);
    ::tzset();
    auto host = open();
    ASSERT_TRUE(host);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int before = localHundredths();
        const int got = host->timeOfDay();
        const int after = localHundredths();
        if (after < before) continue;  // midnight came between them
        EXPECT_GE(got, before);
        EXPECT_LE(got, after);
        break;
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(WindowHost, TheDevicePlaysTheQueueInRealTime) {
    auto host = open();
    ASSERT_TRUE(host);
    SoundQueue queue;
    // 113 ms of sound; SDL's disk driver takes a 10.7 ms buffer every 10 ms.
    const double seconds = drainTime(*host, queue);
    EXPECT_GT(seconds, 0.085);
    host->finish(Screen{});
}

// The device rests (paused) while the queue is empty, runs from the first entry on, and
// rests again once the queue has played out; what it played is the whole note.
TEST_F(WindowHost, TheDeviceRunsOnlyWhileTheQueueHoldsSound) {
    SoundQueue queue;
    {
        SdlSound sound;
        sound.open(false);
        sound.connect(&queue);
        sound.advance();
        EXPECT_TRUE(sound.quiet()) << "running with nothing to play";
        queue.push({1000, 22});  // 56.6 ms
        sound.advance();
        EXPECT_FALSE(sound.quiet()) << "resting with a note queued";
        const auto start = Clock::now();
        while (queue.size() > 0 && secondsSince(start) < 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sound.advance();
        }
        ASSERT_EQ(queue.size(), 0) << "the note never played out";
        // It rests a few buffers of silence later.
        while (!sound.quiet() && secondsSince(start) < 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sound.advance();
        }
        EXPECT_TRUE(sound.quiet()) << "still running once the queue played out";
        // And wakes for the next note.
        queue.push({1000, 22});
        sound.advance();
        EXPECT_FALSE(sound.quiet()) << "not woken by the second note";
        while (queue.size() > 0 && secondsSince(start) < 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sound.advance();
        }
        EXPECT_EQ(queue.size(), 0) << "the second note never played out";
        sound.connect(nullptr);
    }
    // SDL's disk driver wrote every buffer the device played: both notes are all there,
    // each 56.6 ms at 48 kHz from its first sound to its last (to within a period of the
    // tone: a square's edges pass through zero), with silence between.
    const std::string raw = readFile(dir_.file("audio.raw"));
    std::vector<std::pair<std::size_t, std::size_t>> notes;  // first and last sample
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2, ++n) {
        const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(raw[i]) |
                                                      static_cast<unsigned char>(raw[i + 1]) << 8);
        if (sample == 0) continue;
        if (notes.empty() || n > notes.back().second + 100)
            notes.emplace_back(n, n);
        else
            notes.back().second = n;
    }
    ASSERT_EQ(notes.size(), 2u);
    for (const auto& [first, last] : notes)
        EXPECT_NEAR(static_cast<double>(last - first + 1), 0.0566 * 48000, 48);
}

TEST_F(WindowHost, MutedTheQueueDrainsOnTheClockWithoutAWord) {
    HostSettings options;
    options.mute = true;
    std::unique_ptr<Host> host;
    const std::string text = testing::captureStderr([&] { host = open(options); });
    ASSERT_TRUE(host);
    EXPECT_EQ(text, "");
    SoundQueue queue;
    const double seconds = drainTime(*host, queue);
    EXPECT_GT(seconds, 0.11);
    host->finish(Screen{});
}

TEST_F(WindowHost, WithoutADeviceOneLineAndTheQueueDrainsOnTheClock) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::unique_ptr<Host> host;
    const std::string text = testing::captureStderr([&] { host = open(); });
    ASSERT_TRUE(host);
    EXPECT_NE(text.find("no audio device"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    SoundQueue queue;
    const double seconds = drainTime(*host, queue);
    EXPECT_GT(seconds, 0.11);
    host->finish(Screen{});
}

TEST_F(WindowHost, BackgroundSoundPlaysWithoutAWait) {
    auto host = open();
    ASSERT_TRUE(host);
    ObserverList observers;
    Machine machine(*host, observers);
    machine.music.foreground = false;
    // 113 ms each, in the background: nobody waits for them, both are queued at once.
    tone(machine, 440, 2);
    tone(machine, 880, 2);
    EXPECT_EQ(machine.sound.size(), 2);
    // The game goes on at its pace while the device plays them.
    const auto start = Clock::now();
    while (machine.sound.size() > 0 && secondsSince(start) < 20) host->hold(machine.screen);
    EXPECT_EQ(machine.sound.size(), 0) << "the queue did not play out";
    host->finish(machine.screen);
}

// The window surface is what X11 offers; the renderer's texture is for systems that
// offer none (Wayland). Both must show the pixels drawn, where they were drawn.
TEST_F(WindowHost, BothCanvasesShowWhatIsDrawn) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SDL's software renderer takes the same path through a streaming texture, without
    // loading Mesa, whose driver SDL unloads with leaks LeakSanitizer cannot name.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    for (const bool renderer : {false, true}) {
        const std::string title = renderer ? "renderer canvas" : "surface canvas";
        SDL_Window* window = SDL_CreateWindow(title.c_str(), 0, 0, 320, 200, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        auto canvas = renderer ? makeRendererCanvas(window) : makeSurfaceCanvas(window);
        ASSERT_TRUE(canvas) << title << ": " << SDL_GetError();
        bool fresh = false;
        ASSERT_TRUE(canvas->prepare(fresh));
        const int w = canvas->width(), h = canvas->height();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                canvas->pixels()[y * canvas->pitch() + x] =
                    x < w / 2 ? 0xFFAA5500u : (y < h / 2 ? 0xFF0000AAu : 0xFF55FF55u);
        const auto id = findWindow(server_->display(), title);
        ASSERT_TRUE(id) << title;
        std::optional<Image> shot;
        const auto end = Clock::now() + 5s;
        do {
            canvas->commit({{0, 0, w, h}});
            shot = captureWindow(server_->display(), *id);
            if (shot && shot->width == w && shot->at(10, 10) == 0xAA5500 &&
                shot->at(w - 10, 10) == 0x0000AA && shot->at(w - 10, h - 10) == 0x55FF55)
                break;
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < end);
        ASSERT_TRUE(shot) << title;
        EXPECT_EQ(shot->at(10, 10), 0xAA5500u) << title;
        EXPECT_EQ(shot->at(w - 10, 10), 0x0000AAu) << title;
        EXPECT_EQ(shot->at(w - 10, h - 10), 0x55FF55u) << title;
        canvas.reset();
        SDL_DestroyWindow(window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace rovenda
