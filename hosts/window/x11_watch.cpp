#include "hosts/window/x11_watch.h"

#ifdef ROVENDA_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace rovenda {

#ifdef ROVENDA_HAVE_X11
namespace {

// Xlib's own handler prints a paragraph; the host says it in one line.
int quietIoError(Display*) { return 0; }

void connectionLost(Display*, void* watch) { static_cast<X11Watch*>(watch)->markLost(); }

}  // namespace

void X11Watch::watch(void* display) {
    if (display == nullptr) return;
    XSetIOErrorHandler(quietIoError);
    // Returning from the exit handler (libX11 1.7 and later) leaves the connection
    // marked broken, and every later call on it returns at once.
    XSetIOErrorExitHandler(static_cast<Display*>(display), connectionLost, this);
}
#else
void X11Watch::watch(void*) {}
#endif

}  // namespace rovenda
