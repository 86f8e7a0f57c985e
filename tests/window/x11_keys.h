#pragma once

#include <X11/Xlib.h>

namespace rovenda::window_testing {

// A press and a release of `code` sent straight to `window`, as the X server would deliver
// them, then flushed.
inline void sendKey(Display* display, Window window, KeyCode code) {
    for (const int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.subwindow = None;
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = code;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XSync(display, False);
}

}  // namespace rovenda::window_testing
