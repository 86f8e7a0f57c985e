#pragma once

#include <cstdint>
#include <vector>

#include "picture/render.h"

namespace rovenda {

// Scales a frame into a 32-bit XRGB canvas, sharply: as if each axis were enlarged by a
// whole number without smoothing and the result fitted to the box smoothly, which comes
// to each output pixel mixing the (at most two) screen pixels it covers by the share it
// covers of each. Every screen row gets the same height (never 3 lines and the next 4),
// edges blend over at most one output line, and a whole multiple is an exact copy. Done
// in software: the software renderers of a display without a GPU cost far more.
class SharpScaler {
public:
    // Sets the source size and the box (canvas coordinates) the picture fills.
    void setGeometry(int srcW, int srcH, PixelRect box);

    // The canvas pixels that the source pixels of `source` reach.
    PixelRect reach(PixelRect source) const;

    // Redraws the canvas pixels of `area` (inside the box) from the frame. `pitch` counts
    // pixels.
    void draw(const Frame& frame, PixelRect area, std::uint32_t* canvas, int pitch) const;

    const PixelRect& box() const { return box_; }

private:
    // How one output pixel of an axis is made: source pixel `a`, blended towards `b` by
    // weight/256.
    struct Tap {
        std::uint16_t a = 0;
        std::uint16_t b = 0;
        std::uint16_t weight = 0;
    };
    struct Axis {
        std::vector<Tap> taps;      // one per output pixel
        std::vector<int> firstOut;  // per source pixel: the first output pixel it reaches
        std::vector<int> endOut;    // per source pixel: one past the last
        void build(int sourceSize, int outputSize);
        // The output span [first, end) that source span [from, to) reaches.
        void span(int from, int to, int& first, int& end) const;
    };

    PixelRect box_;
    Axis x_;
    Axis y_;
};

}  // namespace rovenda
