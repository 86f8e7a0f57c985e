#pragma once

namespace rovenda {

// A rectangle of pixels (of a frame, a window, the page's stage); empty when w or h is 0.
struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace rovenda
