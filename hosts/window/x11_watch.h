#pragma once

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

    // `display` is the Display* of the window, or nullptr when it is not on X11.
    void watch(void* display);
    bool lost() const { return lost_; }

    // Called by Xlib when the connection fails.
    void markLost() { lost_ = true; }

private:
    bool lost_ = false;
};

}  // namespace rovenda
