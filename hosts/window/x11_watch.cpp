#include "hosts/window/x11_watch.h"

// Before Xlib, whose Status is a macro.
#include "process/system.h"

#ifdef ROVENDA_HAVE_X11
#include <X11/Xlib.h>

#include <atomic>
#endif

namespace rovenda {

#ifdef ROVENDA_HAVE_X11
namespace {

// Xlib's own handler prints a paragraph; the host says it in one line.
int quietIoError(Display*) { return 0; }

void connectionLost(Display*, void* watch) { static_cast<X11Watch*>(watch)->markLost(); }

// The window watched, and whether a request on it failed because it no longer exists. Kept
// for the process (the handler is Xlib's, for the process; SDL's own shutdown still makes
// requests on the window after the host's watch has gone).
std::atomic<unsigned long> watchedWindow{0};
std::atomic<bool> watchedWindowGone{false};
XErrorHandler previousErrorHandler = nullptr;

int windowErrors(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        // Our window gone; or another program's, which SDL asked about (the focus, a drop
        // target) as it went: nothing of ours.
        if (watchedWindow != 0 && error->resourceid == watchedWindow) watchedWindowGone = true;
        return 0;
    }
    return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

}  // namespace

bool X11Watch::windowGone() const { return watchedWindowGone; }

void X11Watch::watch(void* display, unsigned long window) {
    display_ = display;
    if (display == nullptr) return;
    if (window != 0) {
        watchedWindow = window;
        watchedWindowGone = false;
        XErrorHandler previous = XSetErrorHandler(windowErrors);
        if (previous != windowErrors) previousErrorHandler = previous;
    }
    XSetIOErrorHandler(quietIoError);
    // Returning from the exit handler (libX11 1.7 and later) leaves the connection
    // marked broken, and every later call on it returns at once.
    XSetIOErrorExitHandler(static_cast<Display*>(display), connectionLost, this);
}

X11Watch::Wake X11Watch::waitForInput(std::chrono::steady_clock::time_point until,
                                      int stopFd) const {
    auto* display = static_cast<Display*>(display_);
    if (display == nullptr || lost_) return Wake::input;
    // What is waiting to be sent goes first: a request that is never sent is never
    // answered.
    XFlush(display);
    if (XEventsQueued(display, QueuedAlready) > 0) return Wake::input;
    for (;;) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return Wake::time;
        const int ready =
            sys::waitToRead(ConnectionNumber(display), stopFd,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(left));
        if (ready > 0) return (ready & 2) != 0 ? Wake::stop : Wake::input;
        // Another signal goes on waiting (a stop one has written to its descriptor); a
        // failing wait leaves the caller to look for itself.
        if (ready < 0) return Wake::input;
    }
}
#else
void X11Watch::watch(void*, unsigned long) {}
bool X11Watch::windowGone() const { return false; }
X11Watch::Wake X11Watch::waitForInput(std::chrono::steady_clock::time_point, int) const {
    return Wake::input;
}
#endif

}  // namespace rovenda
