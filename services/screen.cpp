/*
 * Changes the display state and counts each change through touch(), while clear() skips the wipe
 * when nothing was drawn since the last one. A mode change ends in a clear, which relies on
 * drawnWidth_ to know how many pixel columns earlier modes could have filled.
 */
#include "services/screen.h"

#include <algorithm>
#include <cstring>

namespace rovenda {

void Screen::setMode(DisplayMode mode, bool colourBurst) {
    // Taken before mode_ changes, because pixelWidth() reads it: going from mono640 to colour320,
    // the clear must still wipe 640 columns.
    drawnWidth_ = std::max(drawnWidth_, pixelWidth());
    mode_ = mode;
    colourBurst_ = colourBurst;
    background_ = 0;
    palette_ = 0;
    penX_ = width() / 2;
    penY_ = height / 2;
    clear();
}

void Screen::clear() {
    if (!blank_) {
        // Only the columns a mode since the last wipe could draw in hold pixels.
        const int span = std::max(drawnWidth_, pixelWidth());
        if (span == maxWidth) {
            pixels_.fill(0);
        } else {
            for (int y = 0; y < height; ++y)
                std::fill_n(&pixels_[index(0, y)], span, std::uint8_t{0});
        }
        cells_.fill(0);
        drawnWidth_ = 0;
    }
    cursorRow_ = 1;
    cursorColumn_ = 1;
    touch();
    // Must follow touch(), which sets blank_ to false.
    blank_ = true;
}

void Screen::setColours(int background, int palette) {
    background_ = background;
    palette_ = palette;
    touch();
}

void Screen::scrollUp(int first, int last) {
    if (last > first)
        std::memmove(&cells_[cellIndex(first, 1)], &cells_[cellIndex(first + 1, 1)],
                     static_cast<std::size_t>((last - first) * maxColumns));
    std::fill_n(cells_.begin() + cellIndex(last, 1), maxColumns, '\0');
    if (graphics()) {
        const int top = (first - 1) * 8;
        const int bottom = last * 8;  // one past the last pixel row of the window
        // Copying from the top down reads each row before it is overwritten.
        for (int y = top; y < bottom - 8; ++y)
            std::memcpy(&pixels_[index(0, y)], &pixels_[index(0, y + 8)], maxWidth);
        std::fill(pixels_.begin() + index(0, std::max(top, bottom - 8)),
                  pixels_.begin() + index(0, bottom), std::uint8_t{0});
    }
    touch();
}

}  // namespace rovenda
