/*
 * Divides a canvas into a picture area and bands of buttons, then finds which button a point falls
 * on. The window's shape picks side bands or a bottom band, and whether a line is being typed
 * picks game controls or a keypad. Each set is laid on grids inside its band. Nothing is kept
 * between calls, so a layout holds only for the size and typing state it was made with, and a
 * lookup needs the current one.
 */
#include "hosts/window/touch_layout.h"

#include <algorithm>

namespace rovenda {

namespace {

// A grid of `cols` x `rows` cells in `area`, with a gap between them.
struct Grid {
    PixelRect area;
    int cols, rows, gap;
    // Cells (col, row) to (col + w, row + h).
    PixelRect cell(int col, int row, int w = 1, int h = 1) const {
        // The area is widened by one gap before dividing, so the last cell ends on the area's
        // edge: width 100, gap 4 and 5 columns give cells starting at 0, 20, 41, 62 and 83, the
        // last ending at 100. Neighbours round the same boundary, which keeps the gap between them
        // exact.
        const int x0 = area.x + (area.w + gap) * col / cols;
        const int x1 = area.x + (area.w + gap) * (col + w) / cols - gap;
        const int y0 = area.y + (area.h + gap) * row / rows;
        const int y1 = area.y + (area.h + gap) * (row + h) / rows - gap;
        // In a tiny window the gap can exceed the cell; the size then stays at 1 instead of going
        // negative.
        return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
    }
};

// Relies on the ten digit controls being consecutive in Control.
Control digit(int d) { return static_cast<Control>(static_cast<int>(Control::digit0) + d); }

}  // namespace

TouchLayout touchLayout(int width, int height, bool lineTyped) {
    TouchLayout layout;
    if (width <= 0 || height <= 0) return layout;
    std::vector<TouchButton>& b = layout.buttons;
    // A button is at least a thumb's width where the window allows.
    const int gap = std::max(4, std::min(width, height) / 120);
    if (width * 3 >= height * 4) {
        // A sixth of the width, raised to 112 where a quarter allows: 1280 gives 213, 640 gives
        // 112, 400 gives 100. The inner min keeps clamp's lower bound from passing its upper one.
        const int band = std::clamp(width / 6, std::min(112, width / 4), width / 4);
        layout.pictureArea = {band, 0, width - 2 * band, height};
        const PixelRect left{gap, gap, band - 2 * gap, height - 2 * gap};
        const PixelRect right{width - band + gap, gap, band - 2 * gap, height - 2 * gap};
        if (!lineTyped) {
            const Grid l{left, 1, 5, gap}, r{right, 1, 5, gap};
            b.push_back({Control::left, l.cell(0, 0, 1, 3)});
            b.push_back({Control::sound, l.cell(0, 3)});
            b.push_back({Control::yes, l.cell(0, 4)});
            b.push_back({Control::right, r.cell(0, 0, 1, 3)});
            b.push_back({Control::serve, r.cell(0, 3)});
            b.push_back({Control::no, r.cell(0, 4)});
        } else {
            const Grid l{left, 2, 4, gap}, r{right, 2, 4, gap};
            // Two digits a row: 5 lands in column 0, row 2.
            for (int d = 1; d <= 8; ++d) b.push_back({digit(d), l.cell((d - 1) % 2, (d - 1) / 2)});
            b.push_back({digit(9), r.cell(0, 0)});
            b.push_back({digit(0), r.cell(1, 0)});
            b.push_back({Control::point, r.cell(0, 1)});
            b.push_back({Control::backspace, r.cell(1, 1)});
            b.push_back({Control::enter, r.cell(0, 2, 2, 2)});
        }
    } else {
        const int band = std::clamp(height * 3 / 10, std::min(112, height / 2), height / 2);
        layout.pictureArea = {0, 0, width, height - band};
        const PixelRect bottom{gap, height - band + gap, width - 2 * gap, band - 2 * gap};
        if (!lineTyped) {
            // Both grids split the same height into five rows, so the upper three and lower two
            // meet without overlapping.
            const Grid top{bottom, 2, 5, gap}, row{bottom, 4, 5, gap};
            b.push_back({Control::left, top.cell(0, 0, 1, 3)});
            b.push_back({Control::right, top.cell(1, 0, 1, 3)});
            b.push_back({Control::serve, row.cell(0, 3, 1, 2)});
            b.push_back({Control::sound, row.cell(1, 3, 1, 2)});
            b.push_back({Control::yes, row.cell(2, 3, 1, 2)});
            b.push_back({Control::no, row.cell(3, 3, 1, 2)});
        } else {
            const Grid g{bottom, 5, 3, gap};
            // The tenth key wraps to 0, after 9.
            for (int d = 1; d <= 10; ++d)
                b.push_back({digit(d % 10), g.cell((d - 1) % 5, (d - 1) / 5)});
            b.push_back({Control::point, g.cell(0, 2)});
            b.push_back({Control::backspace, g.cell(1, 2)});
            b.push_back({Control::enter, g.cell(2, 2, 3, 1)});
        }
    }
    return layout;
}

// Right and bottom edges are exclusive, and a point in a gap or on the picture gives nothing.
std::optional<Control> controlAt(const TouchLayout& layout, int x, int y) {
    for (const TouchButton& b : layout.buttons)
        if (x >= b.rect.x && x < b.rect.x + b.rect.w && y >= b.rect.y && y < b.rect.y + b.rect.h)
            return b.control;
    return std::nullopt;
}

}  // namespace rovenda
