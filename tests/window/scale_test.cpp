/*
 * Draws small synthetic frames through SharpScaler into plain pixel buffers and checks the result
 * pixel by pixel, along with the window sizes and picture boxes it is given. Most tests build a
 * source with frameOf, a function of x and y, and pass it to scaled, which runs one complete draw
 * on a fresh canvas. The partial redraw test drives the scaler itself, because it needs several
 * draws onto the same canvas.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "hosts/core/picture_box.h"
#include "hosts/window/window_size.h"
#include "picture/sharp_scaler.h"

namespace rovenda {
namespace {

constexpr std::uint32_t white = 0xFFFFFF;

template <class Pixel>
Frame frameOf(int width, int height, Pixel pixel) {
    Frame f{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.pixels[static_cast<std::size_t>(y * width + x)] = pixel(x, y);
    return f;
}

struct Canvas {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 0) {}
    std::uint32_t at(int x, int y) const {
        // Drops the top byte, so comparisons see the 24 colour bits and not whatever the scaler
        // leaves above them.
        return pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF;
    }
};

Canvas scaled(const Frame& frame, int outW, int outH, AspectMode aspect = AspectMode::classic,
              bool integerScale = false) {
    Canvas canvas(outW, outH);
    SharpScaler scaler;
    // The geometry has to be set first: scaler.box() on the next line is the area to draw, and
    // outW is the length of a canvas row in pixels.
    scaler.setGeometry(frame.width, frame.height, pictureBox(outW, outH, aspect, integerScale));
    scaler.draw(frame, scaler.box(), canvas.pixels.data(), outW);
    return canvas;
}

TEST(PictureBox, WindowSizes) {
    int w = 0, h = 0;
    windowSizeForScale(0, AspectMode::classic, w, h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 720);
    // Classic is 4:3, so twice 320 gives 640 wide and 480 high, not 400; square at scale 3 keeps
    // 200 * 3 = 600.
    windowSizeForScale(2, AspectMode::classic, w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    windowSizeForScale(3, AspectMode::square, w, h);
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 600);
}

TEST(SharpScaler, WholeMultipleIsAnExactCopy) {
    // Neighbouring pixels get different colours, so a copy shifted by one column or row fails.
    // Output pixel (4, 7), for example, must equal source pixel (1, 2).
    const Frame f = frameOf(320, 200, [](int x, int y) {
        return static_cast<std::uint32_t>(x * 7919 + y * 104729) & 0xFFFFFF;
    });
    const Canvas c = scaled(f, 960, 600, AspectMode::square);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 960; ++x)
            ASSERT_EQ(c.at(x, y), f.pixels[static_cast<std::size_t>(y / 3 * 320 + x / 3)]);
}

// The share of each source row in the output, measured with one white row at a time:
// every row must get the same height (3.6 lines at 720 lines), and at most one output
// line between two rows may be a blend.
TEST(SharpScaler, EveryRowGetsTheSameHeightAndStaysSharp) {
    for (const int outH : {720, 480, 1080, 1000, 333}) {
        const int outW = outH * 4 / 3;
        const double expected = outH / 200.0;
        for (int row = 0; row < 200; row += 7) {
            const Frame f = frameOf(320, 200, [row](int, int y) { return y == row ? white : 0u; });
            const Canvas c = scaled(f, outW, outH);
            const PixelRect box = pictureBox(outW, outH, AspectMode::classic, false);
            double share = 0;
            int blended = 0;
            for (int y = box.y; y < box.y + box.h; ++y) {
                const std::uint32_t p = c.at(box.x + box.w / 2, y);
                // White and black blend to equal channels, so the low byte alone gives the row's
                // part of this line: 255 counts as 1, 51 as 0.2.
                share += (p & 0xFF) / 255.0;
                if (p != 0 && p != white) ++blended;
            }
            EXPECT_NEAR(share, expected, 0.02) << "row " << row << " at " << outH << " lines";
            // Two blends are one at each edge of the row. At 1000 lines a row is exactly 5 lines,
            // so no edge falls inside a line and none may blend.
            EXPECT_LE(blended, 2) << "row " << row << " at " << outH << " lines";
            if (outH % 200 == 0) {
                EXPECT_EQ(blended, 0);
            }
        }
    }
}

TEST(SharpScaler, ColumnsOfAWideModeShareTheBox) {
    const Frame f = frameOf(640, 200, [](int x, int) { return x % 2 == 0 ? white : 0u; });
    const Canvas c = scaled(f, 1280, 960);
    // 640 columns into 1280: each exactly two output columns.
    for (int x = 0; x < 1280; ++x) ASSERT_EQ(c.at(x, 480), (x / 2) % 2 == 0 ? white : 0u);
}

TEST(SharpScaler, PartialRedrawMatchesAFullOne) {
    Frame before = frameOf(
        320, 200, [](int x, int y) { return (x / 15 + y / 8) % 2 == 0 ? 0x0000AAu : 0xAA5500u; });
    // The checkerboard holds neither white nor 0x00AA00, so each pixel written below really
    // differs and the two changed areas have exact bounds.
    Frame after = before;
    for (int y = 100; y < 105; ++y)
        for (int x = 40; x < 45; ++x) after.pixels[static_cast<std::size_t>(y * 320 + x)] = white;
    after.pixels[static_cast<std::size_t>(168 * 320 + 200)] = 0x00AA00;

    const int outW = 1000, outH = 700;
    SharpScaler scaler;
    scaler.setGeometry(320, 200, pictureBox(outW, outH, AspectMode::classic, false));
    Canvas partial(outW, outH);
    scaler.draw(before, scaler.box(), partial.pixels.data(), outW);
    const auto areas = changedAreas(before, after);
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], (PixelRect{40, 100, 5, 5}));
    EXPECT_EQ(areas[1], (PixelRect{200, 168, 1, 1}));
    // At 3.5 lines a row, edge pixels mix neighbouring source pixels. reach(a) must therefore
    // cover each output pixel that the changed area touches, or old colour stays behind and the
    // comparison with the full draw fails.
    for (const PixelRect& a : areas)
        scaler.draw(after, scaler.reach(a), partial.pixels.data(), outW);

    Canvas full(outW, outH);
    scaler.draw(after, scaler.box(), full.pixels.data(), outW);
    EXPECT_EQ(partial.pixels, full.pixels);
}

}  // namespace
}  // namespace rovenda
