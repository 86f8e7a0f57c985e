/*
 * Turns the emulated screen into a frame of 0xRRGGBB pixels and finds which parts of a frame
 * differ from the one before. Text modes are drawn glyph by glyph; graphics modes map each pixel's
 * two-bit value through a four-entry table built for the mode. The comparison sees only finished
 * frames, so the caller must keep the previous one.
 */
#include "formats/render.h"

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
                std::uint32_t* out = &frame.pixels[static_cast<std::size_t>(
                    ((row - 1) * 8 + y) * frame.width + (column - 1) * 8)];
                // Bit 7 is the leftmost pixel: a glyph row of 0x81 lights x = 0 and x = 7.
                for (int x = 0; x < 8; ++x) out[x] = (glyph[y] & (0x80 >> x)) != 0 ? ink : 0;
            }
        }
    }
}

}  // namespace

std::uint32_t colourRgb(int n) { return colours[static_cast<std::size_t>(n & 15)]; }

void renderFrame(const Screen& screen, Frame& frame) {
    frame.width = screen.width();
    frame.height = Screen::height;
    // Resizing to the same size keeps the old pixels, so the drawing below has to overwrite them,
    // background included.
    frame.pixels.resize(static_cast<std::size_t>(frame.width * frame.height));

    std::array<std::uint32_t, 4> shown{};
    switch (screen.mode()) {
    case DisplayMode::text40:
    case DisplayMode::text80: renderText(screen, frame); return;
    case DisplayMode::colour320: {
        // A background of 8 or more also brightens the other three colours: background 9 with
        // palette 1 gives 9, 11, 13, 15.
        const int bright = screen.background() >= 8 ? 8 : 0;
        const int first = screen.palette() == 0 ? 2 : 3;
        shown = {colourRgb(screen.background()), colourRgb(first + bright),
                 colourRgb(first + 2 + bright), colourRgb(first + 4 + bright)};
        break;
    }
    case DisplayMode::mono640: shown = {colours[0], colours[15], colours[15], colours[15]}; break;
    }
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.pixels[static_cast<std::size_t>(y * frame.width + x)] =
                shown[screen.pixel(x, y) & 3];
}

std::vector<PixelRect> changedAreas(const Frame& previous, const Frame& current) {
    if (previous.width != current.width || previous.height != current.height ||
        previous.pixels.size() != current.pixels.size())
        return {{0, 0, current.width, current.height}};
    std::vector<PixelRect> areas;
    const int w = current.width;
    int runStart = -1;
    int left = w;
    int right = -1;
    // `end` is the first row after the run: rows 3 to 5 close with 6, giving a height of 3. With
    // no run open it adds nothing.
    auto closeRun = [&](int end) {
        if (runStart >= 0) areas.push_back({left, runStart, right - left + 1, end - runStart});
        runStart = -1;
        left = w;
        right = -1;
    };
    for (int y = 0; y < current.height; ++y) {
        const std::uint32_t* a = &previous.pixels[static_cast<std::size_t>(y * w)];
        const std::uint32_t* b = &current.pixels[static_cast<std::size_t>(y * w)];
        if (std::memcmp(a, b, static_cast<std::size_t>(w) * sizeof *a) == 0) {
            closeRun(y);
            continue;
        }
        if (runStart < 0) runStart = y;
        // Neither scan needs a bound, because memcmp has just found a difference in this row.
        int first = 0;
        while (a[first] == b[first]) ++first;
        int last = w - 1;
        while (a[last] == b[last]) --last;
        // Changes at columns 10-20 and then 50-60 widen the run to x = 10, w = 51.
        left = std::min(left, first);
        right = std::max(right, last);
    }
    // A run that reaches the bottom row has no unchanged row after it to close it.
    closeRun(current.height);
    return areas;
}

}  // namespace rovenda
