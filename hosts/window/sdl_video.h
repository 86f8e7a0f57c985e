#pragma once

#include <SDL_video.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/core/host_settings.h"
#include "hosts/core/picture_box.h"
#include "hosts/window/settings.h"
#include "hosts/window/touch_layout.h"
#include "hosts/window/window_size.h"
#include "picture/render.h"
#include "picture/sharp_scaler.h"

namespace rovenda {

// Where the scaled picture is drawn: the window's own surface (no GPU needed, cheapest
// on a software-rendered display) or, where a system offers no window surface, a
// renderer's texture. Both take 32-bit XRGB pixels of the window's size in pixels.
class SdlCanvas {
public:
    virtual ~SdlCanvas() = default;
    // Matches the canvas to the window; true when its pixels are new (all to be drawn).
    // False with nothing to draw on when the system refuses.
    virtual bool prepare(bool& fresh) = 0;
    virtual std::uint32_t* pixels() = 0;
    virtual int pitch() const = 0;  // in pixels
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Puts the drawn rectangles on the screen.
    virtual void commit(const std::vector<PixelRect>& rects) = 0;
};

// The window's own surface (shared memory on X11: no GPU, no GL, and only the changed
// rectangles go to the server); nothing when the system offers no window surface.
std::unique_ptr<SdlCanvas> makeSurfaceCanvas(SDL_Window* window);
// A renderer's streaming texture of the window's size, copied 1:1 (the scaling stays
// ours, so the picture is the same either way); nothing when no renderer can be made.
std::unique_ptr<SdlCanvas> makeRendererCanvas(SDL_Window* window);

// The window and what it shows.
class SdlVideo {
public:
    // Starts SDL's video and opens the window, titled "Rovenda". Nothing, with a one-line
    // reason naming --headless, when there is no display to open it on.
    // The window takes its size from --scale, else from `last` (the last run's place as a
    // window, and whether it was maximized), and fits the desktop's usable area (a --scale
    // too large is reduced, with one line saying so); it is never smaller than 320 x 240,
    // unless that and its frame are more than the desktop has.
    // Opened fullscreen, it still has that place as a window, to go back to.
    static std::unique_ptr<SdlVideo> open(const HostSettings& options, const WindowState& last,
                                          std::string& error);

    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    ~SdlVideo();

    // Shows the frame: only `changed` (its rectangles that changed since the last show,
    // as ShownPicture gives them), or all of it after damage.
    void show(const Frame& frame, const std::vector<PixelRect>& changed);

    // The window must be drawn whole at the next show (exposed, resized, fullscreen).
    void damage() { damaged_ = true; }
    bool damaged() const { return damaged_; }
    // Something of the window's own is to be drawn at the next show, the picture as it is.
    bool due() const { return damaged_ || barDue_; }

    // The position bar of a replay watched: a thin band over the bottom edge of the
    // window, as wide as the picture, filled from the left to `part` (0 to 1); nothing
    // hides it. Drawn at the next show, over the window only: the pictures saved and the
    // screenshots are the game's picture alone.
    void setBar(std::optional<double> part);
    // The band's rectangle in the canvas, its filled part, and its colours.
    struct BarLook {
        PixelRect band;
        int filled = 0;  // pixels from the band's left
    };
    BarLook barLook() const;
    // The part of the replay (0 to 1) at (x, y) in canvas pixels when it falls on the bar
    // or within a finger's reach above it; nothing elsewhere.
    std::optional<double> barPartAt(int x, int y) const;
    // The part at column x, held within the bar's ends.
    double barPartOfX(int x) const;
    static constexpr std::uint32_t barFill = 0xFFC8C8C8u;
    static constexpr std::uint32_t barRest = 0xFF404040u;

    void toggleFullscreen();
    bool fullscreen() const;

    // The icon, 8-bit RGBA rows.
    void setIcon(const std::vector<std::uint8_t>& rgba, int width, int height);
    void setTitle(const std::string& title);

    // The window moved, changed its size or state: remember where it is, unless
    // fullscreen, maximized or minimized (which keep the place it had as a window), and
    // whether it is maximized (unless fullscreen or minimized).
    void notePlace();
    // The window as it is now, to be kept for the next run: its place as a plain window
    // (none when it never had one, opened fullscreen in the centre), whether it is
    // maximized, and fullscreen.
    WindowState state();

    // The mouse cursor hides in fullscreen and while keys are typed; it shows again when
    // the mouse moves.
    void keyTyped();
    void mouseMoved();

    // The touch controls: shown beside the picture from the first touch on (the picture
    // then makes room for them), the keypad while `lineTyped`, the controls in `pressed`
    // drawn held down. A change is drawn at the next show.
    void setTouch(bool shown, bool lineTyped, const std::vector<Control>& pressed);
    // Where the controls are now, in canvas pixels, and the canvas's size, for the host to
    // find the control under a finger.
    TouchLayout touchLayout() const;
    int canvasWidth() const { return canvasWidth_; }
    int canvasHeight() const { return canvasHeight_; }

    // The picture's box in the window, as last drawn.
    const PixelRect& pictureBox() const { return scaler_.box(); }

    // The X11 connection (a Display*) and the window, when the window is on X11.
    void* x11Display() const;
    unsigned long x11Window() const;

private:
    SdlVideo(SDL_Window* window, AspectMode aspect, bool integerScale);
    void drawAll(const Frame& frame, std::vector<PixelRect>& rects);
    void drawChanges(const Frame& frame, const std::vector<PixelRect>& changed,
                     std::vector<PixelRect>& rects);
    void updateCursor();
    // Once the window manager has framed it: the window and its frame made to fit the
    // desktop's usable area, if they do not.
    void fitFrameOnce();
    void drawTouch(std::uint32_t* pixels, int pitch) const;
    void drawBar(std::uint32_t* pixels, int pitch, std::vector<PixelRect>& rects) const;

    SDL_Window* window_;
    std::unique_ptr<SdlCanvas> canvas_;
    AspectMode aspect_;
    bool integerScale_;
    bool damaged_ = true;
    SharpScaler scaler_;
    int canvasWidth_ = 0;
    int canvasHeight_ = 0;
    int shownWidth_ = 0;  // of the frame last shown
    int shownHeight_ = 0;
    std::string title_ = "Rovenda";
    std::optional<WindowPlace> place_;
    bool maximized_ = false;
    // Left fullscreen to be maximized again: on the way the window manager may make it a
    // plain window for a moment, still the size of the screen. Until a plain window of
    // another size is seen, a screen-sized one is that moment, not a place as a window.
    bool backToMaximized_ = false;
    bool touchShown_ = false;
    bool touchLine_ = false;
    std::vector<Control> touchPressed_;
    std::optional<double> bar_;  // the position bar's part filled, while it shows
    bool barDue_ = false;        // its fill changed since it was last drawn
    bool typing_ = false;
    bool cursorShown_ = true;
    bool frameFitted_ = false;
};

}  // namespace rovenda
