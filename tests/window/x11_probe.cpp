// rovenda_x11_probe: what the window tests and the cost benchmark need from the X server
// that xdotool and xwd do not give.
//
//   rovenda_x11_probe close WINDOW-ID
//       asks the window to close as a window manager's close button does, with a
//       WM_DELETE_WINDOW message (a test display has no window manager, and xdotool's
//       windowclose destroys the window instead).
//   rovenda_x11_probe first-frame PROGRAM [ARGS...]
//       starts the program and prints the milliseconds until the screen (a black root,
//       Xvfb -br) first shows anything, then ends the program with SIGTERM.
//   rovenda_x11_probe cursor
//       prints "shown" or "hidden": whether the mouse cursor, where it is, has a pixel
//       that is not transparent.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int closeWindow(Display* display, const char* id) {
    const Window window = std::strtoul(id, nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

bool screenShowsSomething(Display* display) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool found = false;
    for (int y = 0; y < image->height && !found; y += 2)
        for (int x = 0; x < image->width && !found; ++x)
            found = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
    XDestroyImage(image);
    return found;
}

int firstFrame(Display* display, char** argv) {
    using Clock = std::chrono::steady_clock;
    if (screenShowsSomething(display)) {
        std::fprintf(stderr, "rovenda_x11_probe: the screen is not black to begin with\n");
        return 1;
    }
    const auto start = Clock::now();
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "rovenda_x11_probe: cannot start %s\n", argv[0]);
        return 1;
    }
    int status = 1;
    while (Clock::now() - start < std::chrono::seconds(10)) {
        if (screenShowsSomething(display)) {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::printf("%.0f\n", ms);
            status = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (status != 0) std::fprintf(stderr, "rovenda_x11_probe: nothing showed within 10 s\n");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return status;
}

int cursor(Display* display) {
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) {
        std::fprintf(stderr, "rovenda_x11_probe: no XFIXES extension\n");
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr) return 1;
    bool visible = false;
    for (int i = 0; i < image->width * image->height && !visible; ++i)
        visible = (image->pixels[i] >> 24) != 0;
    XFree(image);
    std::printf("%s\n", visible ? "shown" : "hidden");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool first = argc >= 3 && std::strcmp(argv[1], "first-frame") == 0;
    const bool pointer = argc == 2 && std::strcmp(argv[1], "cursor") == 0;
    if (!close && !first && !pointer) {
        std::fprintf(stderr,
                     "usage: rovenda_x11_probe close WINDOW-ID\n"
                     "       rovenda_x11_probe first-frame PROGRAM [ARGS...]\n"
                     "       rovenda_x11_probe cursor\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "rovenda_x11_probe: no display\n");
        return 1;
    }
    const int status = close    ? closeWindow(display, argv[2])
                       : pointer ? cursor(display)
                                 : firstFrame(display, argv + 2);
    XCloseDisplay(display);
    return status;
}
