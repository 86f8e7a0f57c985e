// rovenda_x11_probe: what the window tests and the cost benchmark need from the X server
// that xdotool and xwd do not give.
//
//   rovenda_x11_probe close WINDOW-ID
//       asks the window to close as a window manager's close button does, with a
//       WM_DELETE_WINDOW message (a test display has no window manager, and xdotool's
//       windowclose destroys the window instead).
//   rovenda_x11_probe maximize|unmaximize WINDOW-ID
//       asks the window manager to maximize the window, or to make it a plain window
//       again, as its maximize button does (a _NET_WM_STATE request; xdotool has none).
//   rovenda_x11_probe first-frame PROGRAM [ARGS...]
//       starts the program and prints the milliseconds until the screen (a black root,
//       Xvfb -br) first shows anything, then ends the program with SIGTERM.
//   rovenda_x11_probe cursor
//       prints "shown" or "hidden": whether the mouse cursor, where it is, has a pixel
//       that is not transparent.
//   rovenda_x11_probe key-latency WINDOW-ID serve|flight SAMPLES RIGHT LEFT SERVE
//       with the game in a 640 x 400 window (--aspect square --scale 2) waiting to serve,
//       sends key presses (X key symbols RIGHT and LEFT) to the window and prints, one a
//       line, the milliseconds from each press until the window shows the paddle moved.
//       "serve" measures at the serve wait; "flight" serves (SERVE) and measures while the
//       ball flies, steering towards it, and serves again whenever a ball is lost.
//       Ends with status 3 when no paddle is on the screen (the game is over).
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
#include <random>
#include <thread>

#include "tests/window/x11_keys.h"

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

int maximize(Display* display, const char* id, bool on) {
    const Window window = std::strtoul(id, nullptr, 0);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD, _REMOVE
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1;  // asked by an application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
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

// The window's picture, 2 x 2 window pixels a screen pixel.
constexpr int zoom = 2;
constexpr int paddleRow = 168;

struct Grab {
    XImage* image = nullptr;
    explicit Grab(Display* display, Window window, int y, int rows) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        image = XGetImage(display, window, 0, y, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(rows), AllPlanes, ZPixmap);
    }
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;
    ~Grab() {
        if (image != nullptr) XDestroyImage(image);
    }
    unsigned long at(int x, int y) const { return XGetPixel(image, x, y) & 0xFFFFFF; }
};

// The paddle's left end in screen pixels, -1 when it is not on the screen. Its colour
// is learnt from the first run of one colour (not the background's) at least 15 screen
// pixels long in its row; from then on the first pixel of that colour is its end, so
// that a ball passing over it (which the XOR drawing shows in another colour) does not
// hide it.
struct PaddleFinder {
    bool known = false;
    unsigned long colour = 0;

    int find(Display* display, Window window) {
        const Grab grab(display, window, paddleRow * zoom, 1);
        if (grab.image == nullptr) return -1;
        if (known) {
            for (int x = 0; x < grab.image->width; ++x)
                if (grab.at(x, 0) == colour) return x / zoom;
            return -1;
        }
        const unsigned long background = grab.at(0, 0);
        int start = 0;
        for (int x = 1; x <= grab.image->width; ++x) {
            if (x < grab.image->width && grab.at(x, 0) == grab.at(start, 0)) continue;
            if (grab.at(start, 0) != background && x - start >= 15 * zoom) {
                known = true;
                colour = grab.at(start, 0);
                return start / zoom;
            }
            start = x;
        }
        return -1;
    }
};

// The ball's column in screen pixels if it is between screen rows `top` and `bottom`
// (inside the walls), else -1.
int ballColumn(Display* display, Window window, int top, int bottom) {
    const Grab grab(display, window, top * zoom, (bottom - top + 1) * zoom);
    if (grab.image == nullptr) return -1;
    const unsigned long background = grab.at(0, 0);
    for (int y = 0; y < grab.image->height; y += zoom)
        for (int x = 10 * zoom; x < 306 * zoom; ++x)
            if (grab.at(x, y) != background) return x / zoom;
    return -1;
}

int keyLatency(Display* display, char** argv) {
    using Clock = std::chrono::steady_clock;
    const Window window = std::strtoul(argv[0], nullptr, 0);
    const bool flight = std::strcmp(argv[1], "flight") == 0;
    const int samples = std::atoi(argv[2]);
    KeyCode keys[3];
    for (int k = 0; k < 3; ++k) {
        keys[k] = XKeysymToKeycode(display, XStringToKeysym(argv[3 + k]));
        if (keys[k] == 0) {
            std::fprintf(stderr, "rovenda_x11_probe: no key %s\n", argv[3 + k]);
            return 2;
        }
    }
    std::mt19937 random(12345);
    // Presses fall evenly over every phase of the window's tick: the pause after a move
    // was seen spans two whole ticks of 1/30 s.
    std::uniform_int_distribution<int> pause(20'000, 20'000 + 2'000'000 / 30);
    PaddleFinder paddle;
    int taken = 0;
    int misses = 0;
    bool right = true;
    int lastServe = -1;
    const auto end = Clock::now() + std::chrono::seconds(20 + samples / 2);
    while (taken < samples && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        int before = paddle.find(display, window);
        for (int look = 0; before < 0 && look < 10; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            before = paddle.find(display, window);
        }
        if (before < 0) {
            // The game is over (or was not begun): the caller starts one and asks again.
            std::fprintf(stderr, "rovenda_x11_probe: no paddle on the screen\n");
            return 3;
        }
        KeyCode key = right ? keys[0] : keys[1];
        if (flight) {
            // In flight only while the ball is above the paddle (a ball waiting to be
            // served sits below it).
            const int ball = ballColumn(display, window, 76, paddleRow - 3);
            if (ball < 0) {
                const int waiting = ballColumn(display, window, paddleRow + 3, 186);
                if (waiting >= 0 && waiting == lastServe)
                    rovenda::window_testing::sendKey(display, window, keys[2]);
                lastServe = waiting;
                continue;
            }
            key = ball > before + 10 ? keys[0] : keys[1];
        }
        right = !right;
        const auto sent = Clock::now();
        rovenda::window_testing::sendKey(display, window, key);
        int after = before;
        while ((after == before || after < 0) &&
               Clock::now() - sent < std::chrono::milliseconds(500)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            after = paddle.find(display, window);
        }
        if (after == before || after < 0) {
            // Not taken by a read that moves the paddle (the ball was lost meanwhile, or
            // the paddle was against a wall): no figure.
            ++misses;
            continue;
        }
        std::printf("%.2f\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::fflush(stdout);
        ++taken;
    }
    if (misses > 0) std::fprintf(stderr, "rovenda_x11_probe: %d presses moved nothing\n", misses);
    return taken == samples ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool maximizing = argc == 3 && (std::strcmp(argv[1], "maximize") == 0 ||
                                          std::strcmp(argv[1], "unmaximize") == 0);
    const bool first = argc >= 3 && std::strcmp(argv[1], "first-frame") == 0;
    const bool pointer = argc == 2 && std::strcmp(argv[1], "cursor") == 0;
    const bool latency =
        argc == 8 && std::strcmp(argv[1], "key-latency") == 0 &&
        (std::strcmp(argv[3], "serve") == 0 || std::strcmp(argv[3], "flight") == 0);
    if (!close && !maximizing && !first && !pointer && !latency) {
        std::fprintf(stderr,
                     "usage: rovenda_x11_probe close WINDOW-ID\n"
                     "       rovenda_x11_probe maximize|unmaximize WINDOW-ID\n"
                     "       rovenda_x11_probe first-frame PROGRAM [ARGS...]\n"
                     "       rovenda_x11_probe cursor\n"
                     "       rovenda_x11_probe key-latency WINDOW-ID serve|flight SAMPLES RIGHT "
                     "LEFT SERVE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "rovenda_x11_probe: no display\n");
        return 1;
    }
    const int status = close        ? closeWindow(display, argv[2])
                       : maximizing ? maximize(display, argv[2], argv[1][0] == 'm')
                       : pointer    ? cursor(display)
                       : latency    ? keyLatency(display, argv + 2)
                                    : firstFrame(display, argv + 2);
    XCloseDisplay(display);
    return status;
}
