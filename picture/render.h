#pragma once

#include <cstdint>
#include <vector>

#include "picture/pixel_rect.h"
#include "services/screen.h"

namespace rovenda {

// The picture of the screen as it is shown: one 0xRRGGBB value a pixel, 320 x 200 in the
// four-colour and 40-column modes, 640 x 200 in the others.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

void renderFrame(const Screen& screen, Frame& frame);

// The rectangles where two frames differ: one for each run of changed rows, spanning the
// changed columns of the run. All of `current` when the sizes differ. Hosts redraw only
// these.
std::vector<PixelRect> changedAreas(const Frame& previous, const Frame& current);

// The picture of a screen kept from one show to the next. While a graphics screen keeps its
// mode and colours, only the rows of its memory that changed since the last update are
// rendered again (a flight step changes a few dozen pixels of 64 000); otherwise the
// whole picture is, and compared with the last.
class ShownPicture {
public:
    const Frame& frame() const { return frame_; }

    // Brings the picture up to `screen`. Returns the rectangles that may have changed: one
    // for each run of changed rows, spanning their changed columns (a change of the memory
    // between two indexes of the same colour counts too). Valid until the next update.
    const std::vector<PixelRect>& update(const Screen& screen);

private:
    struct Look {
        DisplayMode mode = DisplayMode::text40;
        int background = -1;
        int palette = -1;
        bool colourBurst = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look lookOf(const Screen& screen);

    Frame frame_;
    Frame scratch_;
    Look look_;
    bool memoryKept_ = false;           // memory_ holds the graphics screen frame_ shows
    std::vector<std::uint8_t> memory_;  // its pixel memory, row by row
    std::vector<PixelRect> areas_;
};

}  // namespace rovenda
