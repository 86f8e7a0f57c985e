#pragma once

#include <chrono>

namespace rovenda {

// Watches the window's X11 connection: when the server goes away or kills the
// connection (the window killed from outside), Xlib would print and end the process on
// the spot; instead the connection is marked lost and every Xlib call returns, so that
// the host can end the run as any other end, its recording completed.
class X11Watch {
public:
    X11Watch() = default;
    X11Watch(const X11Watch&) = delete;
    X11Watch& operator=(const X11Watch&) = delete;

    // `display` is the Display* of the window, or nullptr when it is not on X11; `window`
    // its X window. Xlib would end the process with a paragraph when another program
    // destroys the window (the requests on it fail): the window is marked gone instead.
    void watch(void* display, unsigned long window = 0);
    bool lost() const { return lost_; }
    // The window was destroyed by another program (the connection is still there).
    bool windowGone() const;

    // What ended a wait for input.
    enum class Wake { input, stop, time };

    // Whether waitForInput can wait (the window is on X11).
    bool canWait() const { return display_ != nullptr; }
    // Sleeps until the connection has input to read (an event, or its end), `stopFd`
    // (if not -1) turns readable, or `until`, whichever comes first. Events Xlib holds
    // already, read but not yet taken, end it at once, so a caller that has taken every
    // event (SDL_PumpEvents) misses none.
    Wake waitForInput(std::chrono::steady_clock::time_point until, int stopFd) const;

    // Called by Xlib when the connection fails.
    void markLost() { lost_ = true; }

private:
    void* display_ = nullptr;
    bool lost_ = false;
};

}  // namespace rovenda
