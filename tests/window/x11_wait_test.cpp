// The window's wait for input on its X connection, as a rest uses it: what ends it at once,
// and that nothing else does. The waits are long (a missed wake fails by its answer, never
// by a bound on the time) and the answers tell what ended them.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "formats/stop_signals.h"
#include "hosts/window/x11_watch.h"
#include "tests/window/window_support.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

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

}  // namespace
}  // namespace rovenda
