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

}  // namespace rovenda
