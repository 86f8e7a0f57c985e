#pragma once

#include <cstdint>
#include <vector>

#include "services/screen.h"

namespace rovenda {

// The sixteen colours of the display, as 0xRRGGBB.
std::uint32_t colourRgb(int n);

// The picture of the screen as it is shown: one 0xRRGGBB value a pixel, 320 x 200 in the
// four-colour and 40-column modes, 640 x 200 in the others.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

void renderFrame(const Screen& screen, Frame& frame);

// A rectangle of pixels; empty when w or h is 0.
struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The rectangles where two frames differ: one for each run of changed rows, spanning the
// changed columns of the run. All of `current` when the sizes differ. Hosts redraw only
// these.
std::vector<PixelRect> changedAreas(const Frame& previous, const Frame& current);

}  // namespace rovenda
