#include "hosts/window/sdl_video.h"

// Before SDL_syswm.h, whose Xlib makes Status a macro.
#include "process/system.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "hosts/window/quiet_stderr.h"
#include "services/font8x8.h"

namespace rovenda {

namespace {

// The menu entry's name, without ".desktop".
constexpr const char* desktopEntryName = "org.rovenda.Rovenda";

constexpr const char* headlessAdvice = "use --headless --replay FILE to run without a window";

SDL_Rect toSdl(const PixelRect& r) { return {r.x, r.y, r.w, r.h}; }

class SurfaceCanvas final : public SdlCanvas {
public:
    explicit SurfaceCanvas(SDL_Window* window) : window_(window) {}
    ~SurfaceCanvas() override {
        if (staging_ != nullptr) SDL_FreeSurface(staging_);
    }

    bool prepare(bool& fresh) override {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return false;
        fresh = surface != surface_ || surface->w != width_ || surface->h != height_;
        surface_ = surface;
        width_ = surface->w;
        height_ = surface->h;
        const Uint32 format = surface->format->format;
        direct_ = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
        if (!direct_ && (fresh || staging_ == nullptr)) {
            // Another pixel format (a 16-bit display): draw in XRGB, let SDL convert.
            if (staging_ != nullptr) SDL_FreeSurface(staging_);
            staging_ =
                SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_RGB888);
            if (staging_ == nullptr) return false;
        }
        target_ = direct_ ? surface_ : staging_;
        return true;
    }
    std::uint32_t* pixels() override { return static_cast<std::uint32_t*>(target_->pixels); }
    int pitch() const override { return target_->pitch / 4; }
    int width() const override { return width_; }
    int height() const override { return height_; }

    void commit(const std::vector<PixelRect>& rects) override {
        std::vector<SDL_Rect> sdlRects;
        for (const PixelRect& r : rects) {
            SDL_Rect rect = toSdl(r);
            if (!direct_) {
                SDL_Rect to = rect;
                SDL_BlitSurface(staging_, &rect, surface_, &to);
            }
            sdlRects.push_back(rect);
        }
        SDL_UpdateWindowSurfaceRects(window_, sdlRects.data(), static_cast<int>(sdlRects.size()));
    }

private:
    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    SDL_Surface* staging_ = nullptr;
    SDL_Surface* target_ = nullptr;
    bool direct_ = true;
    int width_ = 0;
    int height_ = 0;
};

class TextureCanvas final : public SdlCanvas {
public:
    explicit TextureCanvas(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~TextureCanvas() override {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }

    bool prepare(bool& fresh) override {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return false;
        fresh = texture_ == nullptr || w != width_ || h != height_;
        if (!fresh) return true;
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (texture_ == nullptr) return false;
        width_ = w;
        height_ = h;
        pixels_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        return true;
    }
    std::uint32_t* pixels() override { return pixels_.data(); }
    int pitch() const override { return width_; }
    int width() const override { return width_; }
    int height() const override { return height_; }

    void commit(const std::vector<PixelRect>& rects) override {
        for (const PixelRect& r : rects) {
            const SDL_Rect rect = toSdl(r);
            const std::size_t first =
                static_cast<std::size_t>(r.y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(r.x);
            SDL_UpdateTexture(texture_, &rect, &pixels_[first], width_ * 4);
        }
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    std::vector<std::uint32_t> pixels_;
    int width_ = 0;
    int height_ = 0;
};

// SDL's drivers that show nothing on any screen.
bool invisibleDriver(const char* name) {
    constexpr std::array<const char*, 3> invisible = {"offscreen", "dummy", "evdev"};
    return std::ranges::any_of(invisible,
                               [name](const char* d) { return SDL_strcasecmp(name, d) == 0; });
}

// Whether SDL_VIDEODRIVER (a name, or a comma-separated list) names the driver.
bool askedFor(const char* driver) {
    const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (hint == nullptr) return false;
    const std::string list = hint;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        if (SDL_strcasecmp(list.substr(start, end - start).c_str(), driver) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool startVideo(std::string& error) {
    // Without a GPU, SDL would make the window surface a texture of its OpenGL renderer,
    // which on Mesa's software rasteriser costs 25 % of a core and 100 MB; the plain
    // surface costs a fraction of that, and on a GPU it is no worse. The user's own
    // SDL_FRAMEBUFFER_ACCELERATION, if set, wins (a hint of normal priority yields to it).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The window names the menu entry it belongs to (org.rovenda.Rovenda.desktop, whose
    // StartupWMClass is this), so that a dock shows it under the entry's icon: X11 by
    // WM_CLASS, Wayland by the application id. SDL reads these from the environment
    // only; a user's own setting of them wins.
    sys::setEnvironment("SDL_VIDEO_X11_WMCLASS", desktopEntryName, false);
    sys::setEnvironment("SDL_VIDEO_WAYLAND_WMCLASS", desktopEntryName, false);
    std::string reason;
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) reason = SDL_GetError();
    }
    if (!reason.empty()) {
        error = "no display to open the window on (" + reason + "); " + headlessAdvice;
        return false;
    }
    // SDL falls back to its offscreen driver when no display answers: it would run an
    // invisible game. Only a user who asks for such a driver gets one.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && invisibleDriver(driver) && !askedFor(driver)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        error = std::string("no display to open the window on (SDL found only its ") + driver +
                " driver); " + headlessAdvice;
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<SdlCanvas> makeSurfaceCanvas(SDL_Window* window) {
    auto canvas = std::make_unique<SurfaceCanvas>(window);
    bool fresh = false;
    if (!canvas->prepare(fresh)) return nullptr;
    return canvas;
}

std::unique_ptr<SdlCanvas> makeRendererCanvas(SDL_Window* window) {
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) return nullptr;
    auto canvas = std::make_unique<TextureCanvas>(renderer);
    bool fresh = false;
    if (!canvas->prepare(fresh)) return nullptr;
    return canvas;
}

namespace {

// The smallest window the picture is still worth seeing in.
constexpr int minimumWidth = 320;
constexpr int minimumHeight = 240;

bool overlaps(const SDL_Rect& a, int x, int y, int w, int h) {
    // At least a corner's worth of the window on the screen, so that it can be grabbed.
    constexpr int enough = 64;
    return x + enough <= a.x + a.w && x + w >= a.x + enough && y + enough <= a.y + a.h &&
           y + h >= a.y + enough;
}

}  // namespace

std::unique_ptr<SdlVideo> SdlVideo::open(const HostSettings& options, const WindowState& last,
                                         std::string& error) {
    if (!startVideo(error)) return nullptr;
    SDL_Rect usable{0, 0, 0, 0};
    SDL_Rect bounds{0, 0, 0, 0};
    const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 &&
                       usable.h > 0 && SDL_GetDisplayBounds(0, &bounds) == 0;
    int width = 0, height = 0;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    const std::optional<WindowPlace>& place = last.place;
    const bool asKept = place && !options.given.scale;
    if (asKept) {
        // The window as the last run left it, as far as the desktop still has room.
        width = std::max(minimumWidth, known ? std::min(place->width, usable.w) : place->width);
        height = std::max(minimumHeight, known ? std::min(place->height, usable.h) : place->height);
        if (!known || overlaps(bounds, place->x, place->y, width, height)) {
            x = place->x;
            y = place->y;
        }
    } else {
        int scale = options.scale > 0 ? options.scale : defaultWindowScale;
        windowSizeForScale(scale, options.aspect, width, height);
        const int asked = scale;
        while (known && scale > 1 && (width > usable.w || height > usable.h))
            windowSizeForScale(--scale, options.aspect, width, height);
        if (scale != asked && options.given.scale)
            std::fprintf(stderr, "rovenda: --scale %d is too large for the desktop; using %d\n",
                         asked, scale);
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // A size asked for on the command line is a plain window of that size.
    const bool maximized = asKept && last.maximized;
    if (maximized) flags |= SDL_WINDOW_MAXIMIZED;
    // X11 places a new window's frame at the place asked for: the place kept is the
    // frame's (WindowPlace).
    SDL_Window* window = SDL_CreateWindow("Rovenda", x, y, width, height, flags);
    if (window == nullptr) {
        error =
            std::string("the window cannot be opened (") + SDL_GetError() + "); " + headlessAdvice;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, minimumWidth, minimumHeight);
    std::unique_ptr<SdlVideo> video(new SdlVideo(window, options.aspect, options.integerScale));
    video->canvas_ = makeSurfaceCanvas(window);
    if (!video->canvas_) video->canvas_ = makeRendererCanvas(window);
    if (!video->canvas_) {
        error = std::string("the window cannot be drawn in (") + SDL_GetError() + "); " +
                headlessAdvice;
        return nullptr;
    }
    // Until the window manager has placed it, the window is where it was asked to be; a
    // window opened maximized or fullscreen keeps that place to go back to.
    video->maximized_ = maximized;
    if (x != SDL_WINDOWPOS_CENTERED) video->place_ = WindowPlace{x, y, width, height};
    // Opened fullscreen or maximized, the window is first framed on its way out of that
    // state, in sizes that pass: fitting one of those would make it the window's own (and
    // the place the window manager goes back to). The kept place was a framed one already.
    video->frameFitted_ = options.fullscreen || maximized;
    video->updateCursor();
    return video;
}

void SdlVideo::setIcon(const std::vector<std::uint8_t>& rgba, int width, int height) {
    if (rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba.data()), width, height,
                                           32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
}

void SdlVideo::setTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    SDL_SetWindowTitle(window_, title.c_str());
}

bool SdlVideo::fullscreen() const {
    const Uint32 desktop = SDL_WINDOW_FULLSCREEN_DESKTOP;
    return (SDL_GetWindowFlags(window_) & desktop) == desktop;
}

void SdlVideo::notePlace() {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // Once fullscreen or maximized, the window manager has sized the frame: nothing is
    // left to fit, and what comes on the way back is no size to fit.
    if ((flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0) frameFitted_ = true;
    if ((flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED)) != 0) return;
    if ((flags & SDL_WINDOW_MAXIMIZED) != 0) {
        maximized_ = true;
        return;
    }
    fitFrameOnce();
    WindowPlace p;
    SDL_GetWindowPosition(window_, &p.x, &p.y);
    SDL_GetWindowSize(window_, &p.width, &p.height);
    // SDL tells where the inside is; the frame's corner is where a window is placed.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
        p.x -= left;
        p.y -= top;
    }
    if (backToMaximized_) {
        // The desktop's size, frame and all: the moment between fullscreen and maximized.
        // A window restored from maximized goes back to the place kept already, so a real
        // one of that size loses nothing.
        SDL_Rect usable{0, 0, 0, 0};
        const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
        if (SDL_GetDisplayUsableBounds(display, &usable) != 0 ||
            (p.width + left + right >= usable.w && p.height + top + bottom >= usable.h))
            return;
        backToMaximized_ = false;
    }
    maximized_ = false;
    if (p.width > 0 && p.height > 0) place_ = p;
}

void SdlVideo::fitFrameOnce() {
    if (frameFitted_) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    // Until the window manager has framed the window, there is nothing to fit.
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0 ||
        top + left + bottom + right == 0)
        return;
    frameFitted_ = true;
    SDL_Rect usable{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDisplayUsableBounds(std::max(display, 0), &usable) != 0 || usable.w <= 0 ||
        usable.h <= 0)
        return;
    // The window was made to fit the desktop inside; with its frame it may not (a small
    // screen, where even the smallest window and its title bar are more than there is).
    const int roomW = usable.w - left - right, roomH = usable.h - top - bottom;
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowPosition(window_, &x, &y);
    if (w <= roomW && h <= roomH && x - left >= usable.x && y - top >= usable.y &&
        x + w + right <= usable.x + usable.w && y + h + bottom <= usable.y + usable.h)
        return;
    if (roomW <= 0 || roomH <= 0) return;
    SDL_SetWindowMinimumSize(window_, std::min(minimumWidth, roomW),
                             std::min(minimumHeight, roomH));
    w = std::min(w, roomW);
    h = std::min(h, roomH);
    SDL_SetWindowSize(window_, w, h);
    // Within the usable area, as near as can be to where it was.
    x = std::clamp(x, usable.x + left, usable.x + usable.w - right - w);
    y = std::clamp(y, usable.y + top, usable.y + usable.h - bottom - h);
    SDL_SetWindowPosition(window_, x, y);
    damage();
}

WindowState SdlVideo::state() {
    notePlace();
    return WindowState{place_, maximized_, fullscreen()};
}

void SdlVideo::keyTyped() {
    typing_ = true;
    updateCursor();
}

void SdlVideo::mouseMoved() {
    typing_ = false;
    updateCursor();
}

void SdlVideo::updateCursor() {
    const bool show = !typing_ && !fullscreen();
    if (show == cursorShown_) return;
    cursorShown_ = show;
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// SDL's window information has X11's members only where its X11 driver is built.
#ifdef SDL_VIDEO_DRIVER_X11
void* SdlVideo::x11Display() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return info.info.x11.display;
}

unsigned long SdlVideo::x11Window() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}
#else
void* SdlVideo::x11Display() const { return nullptr; }
unsigned long SdlVideo::x11Window() const { return 0; }
#endif

SdlVideo::SdlVideo(SDL_Window* window, AspectMode aspect, bool integerScale)
    : window_(window), aspect_(aspect), integerScale_(integerScale) {}

SdlVideo::~SdlVideo() {
    canvas_.reset();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlVideo::show(const Frame& frame, const std::vector<PixelRect>& changed) {
    bool fresh = false;
    if (!canvas_->prepare(fresh)) {
        // Nothing to draw on just now: all of it next time, the changes being lost.
        damaged_ = true;
        return;
    }
    const bool resized = canvas_->width() != canvasWidth_ || canvas_->height() != canvasHeight_;
    std::vector<PixelRect> rects;
    if (fresh || resized || damaged_ || frame.width != shownWidth_ || frame.height != shownHeight_)
        drawAll(frame, rects);
    else
        drawChanges(frame, changed, rects);
    if (bar_) drawBar(canvas_->pixels(), canvas_->pitch(), rects);
    barDue_ = false;
    if (!rects.empty()) canvas_->commit(rects);
    shownWidth_ = frame.width;
    shownHeight_ = frame.height;
    damaged_ = false;
}

void SdlVideo::drawAll(const Frame& frame, std::vector<PixelRect>& rects) {
    canvasWidth_ = canvas_->width();
    canvasHeight_ = canvas_->height();
    // With the touch controls shown the picture keeps out of their bands.
    const PixelRect area =
        touchShown_ ? touchLayout().pictureArea : PixelRect{0, 0, canvasWidth_, canvasHeight_};
    PixelRect box = rovenda::pictureBox(area.w, area.h, aspect_, integerScale_);
    box.x += area.x;
    box.y += area.y;
    scaler_.setGeometry(frame.width, frame.height, box);
    std::uint32_t* pixels = canvas_->pixels();
    const int pitch = canvas_->pitch();
    for (int y = 0; y < canvasHeight_; ++y)
        std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch, canvasWidth_, 0xFF000000u);
    scaler_.draw(frame, scaler_.box(), pixels, pitch);
    if (touchShown_) drawTouch(pixels, pitch);
    rects.push_back({0, 0, canvasWidth_, canvasHeight_});
}

void SdlVideo::drawChanges(const Frame& frame, const std::vector<PixelRect>& changed,
                           std::vector<PixelRect>& rects) {
    for (const PixelRect& area : changed) {
        const PixelRect reached = scaler_.reach(area);
        if (reached.empty()) continue;
        scaler_.draw(frame, reached, canvas_->pixels(), canvas_->pitch());
        rects.push_back(reached);
    }
}

void SdlVideo::setBar(std::optional<double> part) {
    if (part) part = std::clamp(*part, 0.0, 1.0);
    if (part.has_value() != bar_.has_value()) {
        damaged_ = true;  // shown over the picture, or the picture under it again
    } else if (part) {
        const int before = barLook().filled;
        bar_ = part;
        barDue_ = barDue_ || barLook().filled != before;
    }
    bar_ = part;
}

std::optional<double> SdlVideo::barPartAt(int x, int y) const {
    const PixelRect& band = barLook().band;
    // The band is a few pixels high: the mouse and a finger may take it a little above.
    const int reach = std::max(24, band.h * 8);
    if (band.w <= 0 || x < band.x || x >= band.x + band.w || y >= canvasHeight_ ||
        y < band.y + band.h - reach)
        return std::nullopt;
    return barPartOfX(x);
}

double SdlVideo::barPartOfX(int x) const {
    const PixelRect& band = barLook().band;
    if (band.w <= 0) return 0;
    return std::clamp((x - band.x + 0.5) / band.w, 0.0, 1.0);
}

SdlVideo::BarLook SdlVideo::barLook() const {
    const PixelRect& box = scaler_.box();
    // A 720-pixel window has a band 3 pixels high, a small one 2: the game's last row at
    // most, which its text leaves blank.
    const int height = std::max(2, canvasHeight_ / 240);
    BarLook look;
    look.band = {box.x, canvasHeight_ - height, box.w, height};
    look.filled = static_cast<int>(std::lround(bar_.value_or(0) * box.w));
    return look;
}

void SdlVideo::drawBar(std::uint32_t* pixels, int pitch, std::vector<PixelRect>& rects) const {
    const BarLook look = barLook();
    const PixelRect& band = look.band;
    if (band.w <= 0 || band.y < 0) return;
    for (int y = band.y; y < band.y + band.h; ++y) {
        std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch + band.x;
        std::fill_n(row, look.filled, barFill);
        std::fill_n(row + look.filled, band.w - look.filled, barRest);
    }
    rects.push_back(band);
}

void SdlVideo::setTouch(bool shown, bool lineTyped, const std::vector<Control>& pressed) {
    if (shown == touchShown_ && lineTyped == touchLine_ && pressed == touchPressed_) return;
    touchShown_ = shown;
    touchLine_ = lineTyped;
    touchPressed_ = pressed;
    damage();
}

TouchLayout SdlVideo::touchLayout() const {
    int w = canvasWidth_, h = canvasHeight_;
    if (w <= 0 || h <= 0) SDL_GetWindowSizeInPixels(window_, &w, &h);
    return rovenda::touchLayout(w, h, touchLine_);
}

void SdlVideo::drawTouch(std::uint32_t* pixels, int pitch) const {
    const auto fill = [&](PixelRect r, std::uint32_t colour) {
        for (int y = std::max(0, r.y); y < std::min(canvasHeight_, r.y + r.h); ++y)
            std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch + std::max(0, r.x),
                        std::max(0, std::min(canvasWidth_, r.x + r.w) - std::max(0, r.x)), colour);
    };
    for (const TouchButton& b : touchLayout().buttons) {
        const bool down =
            std::find(touchPressed_.begin(), touchPressed_.end(), b.control) != touchPressed_.end();
        const PixelRect& r = b.rect;
        fill(r, 0xFF8A8A8Au);
        const int edge = std::max(1, std::min(r.w, r.h) / 24);
        fill({r.x + edge, r.y + edge, r.w - 2 * edge, r.h - 2 * edge},
             down ? 0xFF5A5A5Au : 0xFF262626u);
        // The control's name in the game's own font, as large as it fits; a name too long
        // for its button ("Backspace" in a narrow keypad) by its first four letters.
        std::string_view name = controlName(b.control);
        if (static_cast<int>(name.size()) * 8 > r.w - 4 * edge) name = name.substr(0, 4);
        const int textW = static_cast<int>(name.size()) * 8;
        const int k = std::max(1, std::min((r.w - 4 * edge) / textW, (r.h - 4 * edge) / 8 / 2));
        const int x0 = r.x + (r.w - textW * k) / 2;
        const int y0 = r.y + (r.h - 8 * k) / 2;
        for (std::size_t i = 0; i < name.size(); ++i) {
            const Glyph& g = glyphFor(static_cast<unsigned char>(name[i]));
            for (int gy = 0; gy < 8; ++gy)
                for (int gx = 0; gx < 8; ++gx)
                    if ((g[static_cast<std::size_t>(gy)] & (0x80 >> gx)) != 0)
                        fill({x0 + (static_cast<int>(i) * 8 + gx) * k, y0 + gy * k, k, k},
                             0xFFFFFFFFu);
        }
    }
}

void SdlVideo::toggleFullscreen() {
    const bool on = fullscreen();
    // The place as a window, to go back to (and to keep should the run end fullscreen).
    if (!on) notePlace();
    frameFitted_ = true;
    backToMaximized_ = on && maximized_;
    SDL_SetWindowFullscreen(window_, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // SDL leaves fullscreen to a plain window: a maximized one is maximized again.
    if (on && maximized_) SDL_MaximizeWindow(window_);
    updateCursor();
    damage();
}

}  // namespace rovenda
