// The window's wait for input on its X connection, as a rest uses it: what ends it at once,
// and that nothing else does. The waits are long (a missed wake fails by its answer, or by
// a count of reads, never by a bound on the time). (Each test runs in a process of its own
// under CTest, so setenv is safe here.)
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "hosts/core/pace.h"
#include "hosts/window/sdl_host.h"
#include "hosts/window/x11_watch.h"
#include "process/stop_signals.h"
#include "services/keyboard.h"
#include "services/screen.h"
#include "tests/window/window_support.h"

// Last: their macros (None, Bool, Status) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "tests/window/x11_keys.h"

namespace rovenda {
namespace {

using namespace window_testing;
using Clock = std::chrono::steady_clock;
using Wake = X11Watch::Wake;

// Long enough that a wait ended by its time is never taken for one ended by input.
constexpr auto longWait = std::chrono::seconds(20);

class X11Wait : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->running()) << "Xvfb did not start: " << server_->log();
        display_ = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(display_, nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
        XSync(display_, False);
        watch_.watch(display_);
    }
    void TearDown() override {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    // An event for the window, sent from a connection of its own.
    void sendFromOutside() const {
        Display* other = XOpenDisplay(server_->display().c_str());
        ASSERT_NE(other, nullptr);
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.format = 32;
        XSendEvent(other, window_, False, 0, &event);
        XCloseDisplay(other);  // flushes
    }

    std::unique_ptr<XvfbServer> server_;
    Display* display_ = nullptr;
    Window window_ = 0;
    X11Watch watch_;
};

TEST_F(X11Wait, EndsByItsTimeWhenNothingComes) {
    ASSERT_TRUE(watch_.canWait());
    const auto until = Clock::now() + std::chrono::milliseconds(50);
    EXPECT_EQ(watch_.waitForInput(until, -1), Wake::time);
    EXPECT_GE(Clock::now(), until);
}

TEST_F(X11Wait, AnEventArrivingEndsItAtOnce) {
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sendFromOutside();
    });
    EXPECT_EQ(watch_.waitForInput(Clock::now() + longWait, -1), Wake::input);
    sender.join();
    EXPECT_GT(XPending(display_), 0);
}

TEST_F(X11Wait, AnEventXlibHoldsAlreadyEndsItAtOnce) {
    sendFromOutside();
    // A round trip reads the event off the connection into Xlib's queue: the connection
    // itself has nothing more to read.
    XSync(display_, False);
    ASSERT_GT(XEventsQueued(display_, QueuedAlready), 0);
    EXPECT_EQ(watch_.waitForInput(Clock::now() + longWait, -1), Wake::input);
}

// The stop signals may reach any thread of the program (SDL's own keep them off theirs);
// the wait ends whichever it reaches.
TEST_F(X11Wait, AStopSignalOnAnotherThreadEndsItAtOnce) {
    catchStopSignals();
    noteStopSignals();
    ASSERT_GE(stopSignalWakeFd(), 0);
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::raise(SIGTERM);  // to this thread
    });
    EXPECT_EQ(watch_.waitForInput(Clock::now() + longWait, stopSignalWakeFd()), Wake::stop);
    other.join();
    EXPECT_EQ(stopSignal(), SIGTERM);
}

// The window host at a still screen rests through a second's ticks (four seconds at a
// quarter of the speed); a key pressed in its window ends the rest at once, and enters at
// the read of the tick it came in, long before the rest's last.
TEST(WindowRest, AKeyPressedInTheWindowEndsTheRestAtOnce) {
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer server;
    ASSERT_TRUE(server.running()) << "Xvfb did not start: " << server.log();
    TempDir dir;
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", dir.file("audio.raw").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    HostSettings options;
    options.speed = 0.25;
    std::string error;
    auto host = makeSdlHost(options, {}, error);
    ASSERT_TRUE(host) << error;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(SDL_GetWindowFromID(1), &info), SDL_TRUE);
    const Window window = info.info.x11.window;

    Screen screen;
    Keyboard keyboard;
    // The first tick shows the screen; from the second on the host rests.
    std::atomic<bool> resting{false};
    std::thread typist([&server, &resting, window] {
        while (!resting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Display* display = XOpenDisplay(server.display().c_str());
        if (display == nullptr) return;
        sendKey(display, window, XKeysymToKeycode(display, XStringToKeysym("d")));
        XCloseDisplay(display);
    });
    std::string key;
    while (keyboard.readsMade() < 3 * OwedTick::restTicks && key.empty()) {
        if (keyboard.readsMade() == 2) resting = true;
        host->deliverKeys(keyboard.readsMade(), keyboard);
        key = keyboard.read();
        if (key.empty()) host->hold(screen);
    }
    typist.join();
    EXPECT_EQ(key, "d");
    const std::uint64_t read = keyboard.readsMade() - 1;
    // Sent a second (seven ticks and a half) after the rest began at read 2's call, whose
    // tick is a tick after read 1 at the latest: the reads of the ticks the rest slept
    // through take no keys, so its read is well past the fourth; and long before the read
    // of the rest's last tick, which a rest that slept on would give it.
    EXPECT_GE(read, 4u);
    EXPECT_LT(read, static_cast<std::uint64_t>(OwedTick::restTicks));
    host->finish(screen);
}

}  // namespace
}  // namespace rovenda
