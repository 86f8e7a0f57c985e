/*
 * Turns a screen's text cells or graphics pixels into 0xRRGGBB values and finds the rectangles
 * that changed from one picture to the next. ShownPicture::update has two paths: a text screen, a
 * first graphics screen or a new look is rendered whole into scratch_ and compared with frame_;
 * otherwise the pixel memory is compared with the copy in memory_ and only the differing spans are
 * rendered in place. Both gather their rectangles through changedRuns. The second path relies on
 * frame_ and memory_ describing the same screen.
 */
#include "picture/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "services/font8x8.h"

namespace rovenda {

namespace {

constexpr std::array<std::uint32_t, 16> colours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

constexpr int textInk = 7;

void renderText(const Screen& screen, Frame& frame) {
    const std::uint32_t ink = colours[textInk];
    for (int row = 1; row <= Screen::rows; ++row) {
        for (int column = 1; column <= screen.columns(); ++column) {
            const Glyph& glyph = glyphFor(static_cast<unsigned char>(screen.cell(row, column)));
            for (int y = 0; y < 8; ++y) {
                // Cells count from 1 and pixels from 0: row 2, column 3 of a 320-wide frame starts
                // at pixel 8 * 320 + 16 = 2576.
                std::uint32_t* out = &frame.pixels[static_cast<std::size_t>(
                    ((row - 1) * 8 + y) * frame.width + (column - 1) * 8)];
                // The top bit is the leftmost pixel, so 0x81 lights x 0 and 7. Unlit pixels are
                // written too, which clears what a reused frame held.
                for (int x = 0; x < 8; ++x) out[x] = (glyph[y] & (0x80 >> x)) != 0 ? ink : 0;
            }
        }
    }
}

// The colours of the four pixel values of a graphics screen.
std::array<std::uint32_t, 4> graphicsColours(const Screen& screen) {
    if (screen.mode() == DisplayMode::mono640)
        return {colours[0], colours[15], colours[15], colours[15]};
    // A background of 8 or more also moves the other three colours to the bright half of the
    // table: with palette 0, background 1 gives entries 1, 2, 4, 6 and background 9 gives 9, 10,
    // 12, 14.
    const int bright = screen.background() >= 8 ? 8 : 0;
    const int first = screen.palette() == 0 ? 2 : 3;
    return {colours[static_cast<std::size_t>(screen.background() & 15)],
            colours[static_cast<std::size_t>(first + bright)],
            colours[static_cast<std::size_t>(first + 2 + bright)],
            colours[static_cast<std::size_t>(first + 4 + bright)]};
}

// Pixels `left` to `right` - 1 of rows `top` to `bottom` - 1 of a graphics screen.
void renderSpan(const Screen& screen, Frame& frame, const std::array<std::uint32_t, 4>& shown,
                int top, int bottom, int left, int right) {
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* in = screen.pixelRow(y);
        std::uint32_t* out = &frame.pixels[static_cast<std::size_t>(y * frame.width)];
        for (int x = left; x < right; ++x) out[x] = shown[in[x] & 3];
    }
}

// The runs of rows where two pictures differ, each spanning the columns that differ in
// it: `rowDiffers(y, first, last)` tells whether row y differs and, if it does, its first
// and last differing columns.
template <class RowDiffers>
std::vector<PixelRect> changedRuns(int width, int height, RowDiffers&& rowDiffers) {
    std::vector<PixelRect> areas;
    int runStart = -1;
    int left = width;
    int right = -1;
    // Row 3 differing in columns 10 to 12 and row 4 in 8 to 9 give {8, 3, 5, 2}. The reset lets
    // the next run's first row set both bounds.
    auto closeRun = [&](int end) {
        if (runStart >= 0) areas.push_back({left, runStart, right - left + 1, end - runStart});
        runStart = -1;
        left = width;
        right = -1;
    };
    for (int y = 0; y < height; ++y) {
        int first = 0;
        int last = 0;
        if (!rowDiffers(y, first, last)) {
            closeRun(y);
            continue;
        }
        if (runStart < 0) runStart = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    // A run that reaches the bottom row has no equal row after it to close it.
    closeRun(height);
    return areas;
}

// Whether `count` values at a and b differ, and where they first and last do.
template <class T>
bool rowDiffers(const T* a, const T* b, int count, int& first, int& last) {
    // Equal rows must leave here: the two scans below have no bound and stop only at a difference.
    if (std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof *a) == 0) return false;
    first = 0;
    while (a[first] == b[first]) ++first;
    last = count - 1;
    while (a[last] == b[last]) --last;
    return true;
}

}  // namespace

void renderFrame(const Screen& screen, Frame& frame) {
    frame.width = screen.width();
    frame.height = Screen::height;
    frame.pixels.resize(static_cast<std::size_t>(frame.width * frame.height));

    if (!screen.graphics()) {
        renderText(screen, frame);
        return;
    }
    const std::array<std::uint32_t, 4> shown = graphicsColours(screen);
    renderSpan(screen, frame, shown, 0, frame.height, 0, frame.width);
}

std::vector<PixelRect> changedAreas(const Frame& previous, const Frame& current) {
    // A default Frame is 0 x 0, so the first picture shown counts as changed all over.
    if (previous.width != current.width || previous.height != current.height ||
        previous.pixels.size() != current.pixels.size())
        return {{0, 0, current.width, current.height}};
    const int w = current.width;
    return changedRuns(w, current.height, [&](int y, int& first, int& last) {
        const auto row = static_cast<std::size_t>(y * w);
        return rowDiffers(&previous.pixels[row], &current.pixels[row], w, first, last);
    });
}

ShownPicture::Look ShownPicture::lookOf(const Screen& screen) {
    return {screen.mode(), screen.background(), screen.palette(), screen.colourBurst()};
}

const std::vector<PixelRect>& ShownPicture::update(const Screen& screen) {
    const Look look = lookOf(screen);
    const int w = screen.width();
    if (!screen.graphics() || !memoryKept_ || !(look == look_)) {
        renderFrame(screen, scratch_);
        areas_ = changedAreas(frame_, scratch_);
        std::swap(frame_, scratch_);
        look_ = look;
        // A text screen drops the copy, so the next graphics screen is rendered whole.
        memoryKept_ = screen.graphics();
        if (memoryKept_) {
            memory_.resize(static_cast<std::size_t>(w * Screen::height));
            for (int y = 0; y < Screen::height; ++y)
                std::memcpy(&memory_[static_cast<std::size_t>(y * w)], screen.pixelRow(y),
                            static_cast<std::size_t>(w));
        }
        return areas_;
    }
    // The same mode and colours: what changed in the memory is what to render again.
    const std::array<std::uint32_t, 4> shown = graphicsColours(screen);
    // Called once for each row. The comparison must come before the copy, which erases the
    // difference; without the copy the row would be reported again at the next update.
    areas_ = changedRuns(w, Screen::height, [&](int y, int& first, int& last) {
        std::uint8_t* kept = &memory_[static_cast<std::size_t>(y * w)];
        const std::uint8_t* now = screen.pixelRow(y);
        if (!rowDiffers(kept, now, w, first, last)) return false;
        std::memcpy(kept + first, now + first, static_cast<std::size_t>(last - first + 1));
        renderSpan(screen, frame_, shown, y, y + 1, first, last + 1);
        return true;
    });
    return areas_;
}

}  // namespace rovenda
