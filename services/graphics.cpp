#include "services/graphics.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "services/errors.h"
#include "services/numbers.h"

namespace rovenda {

namespace {

struct Pixel {
    int x;
    int y;
};

Pixel toPixel(Point p) {
    return {static_cast<int>(toInteger(p.x)), static_cast<int>(toInteger(p.y))};
}

void requireGraphics(const Machine& m) {
    if (!m.screen.graphics()) illegalCall();
}

int bitsPerPixel(const Machine& m) { return m.screen.mode() == DisplayMode::mono640 ? 1 : 2; }

std::uint8_t drawingColour(const Machine& m, int colour) {
    if (colour < 0) illegalCall();
    const int top = bitsPerPixel(m) == 1 ? 1 : 3;
    return static_cast<std::uint8_t>(std::min(colour, top));
}

void plot(Screen& screen, int x, int y, std::uint8_t colour) {
    if (screen.onScreen(x, y)) screen.setPixel(x, y, colour);
}

// Each stored byte as the pixels it holds (4 of 2 bits, or 8 of 1 bit), first pixel in
// the lowest byte of the word.
template <int bpp>
constexpr auto unpackTable() {
    constexpr int perByte = 8 / bpp;
    using Word = std::conditional_t<bpp == 2, std::uint32_t, std::uint64_t>;
    std::array<Word, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (int k = 0; k < perByte; ++k) {
            const unsigned pixel = (byte >> (8 - bpp - k * bpp)) & ((1u << bpp) - 1);
            table[byte] |= static_cast<Word>(pixel) << (8 * k);
        }
    return table;
}

// The rows of a stored image, combined into the screen block at `block` by
// `combine(under, image, ones)`: one pass a row, the action chosen once for the whole
// image, sprites being what the game places on every step. `ones` has every pixel at the
// top colour. Each row: the `whole` stored bytes it fills, a word of screen bytes each (the
// actions work on each byte of the word alone), then the `rest` pixels of a last byte it
// ends inside. With `Whole` and `Rest` at 0 or more, those counts are fixed at compile
// time, and a row has no loop of its own.
template <int bpp, int Whole = -1, int Rest = -1, class Combine>
void placeRows(std::uint8_t* block, int whole, int rest, int h, const std::uint8_t* rows,
               int rowBytes, Combine combine) {
    static constexpr auto table = unpackTable<bpp>();
    using Word = typename decltype(table)::value_type;
    constexpr int perByte = 8 / bpp;
    constexpr Word ones = table[0xFF];
    if constexpr (Whole >= 0) whole = Whole;
    if constexpr (Rest >= 0) rest = Rest;
    for (int r = 0; r < h; ++r, rows += rowBytes, block += Screen::rowStride) {
        std::uint8_t* out = block;
        for (int byte = 0; byte < whole; ++byte, out += perByte) {
            Word under;
            std::memcpy(&under, out, sizeof under);
            const Word result = combine(under, table[rows[byte]], ones);
            std::memcpy(out, &result, sizeof result);
        }
        if (rest == 0) continue;
        Word image = table[rows[whole]];
        for (int i = 0; i < rest; ++i, image >>= 8)
            out[i] = static_cast<std::uint8_t>(combine(Word{out[i]}, image & 0xFF, ones & 0xFF));
    }
}

// The images of four to seven pixels a row on the four-colour screen, the ball among
// them, take the rows of fixed shape.
template <class Combine>
void placeRows(std::uint8_t* block, int w, int h, int bpp, const std::uint8_t* rows, int rowBytes,
               Combine combine) {
    if (bpp == 1) {
        placeRows<1>(block, w / 8, w % 8, h, rows, rowBytes, combine);
        return;
    }
    switch (w) {
    case 4: placeRows<2, 1, 0>(block, 1, 0, h, rows, rowBytes, combine); break;
    case 5: placeRows<2, 1, 1>(block, 1, 1, h, rows, rowBytes, combine); break;
    case 6: placeRows<2, 1, 2>(block, 1, 2, h, rows, rowBytes, combine); break;
    case 7: placeRows<2, 1, 3>(block, 1, 3, h, rows, rowBytes, combine); break;
    default: placeRows<2>(block, w / 4, w % 4, h, rows, rowBytes, combine); break;
    }
}

}  // namespace

void textWidth(Machine& m, int columns) {
    if (columns != 40 && columns != 80) illegalCall();
    Screen& screen = m.screen;
    DisplayMode target = screen.mode();
    switch (screen.mode()) {
    case DisplayMode::text40:
    case DisplayMode::text80:
        target = columns == 40 ? DisplayMode::text40 : DisplayMode::text80;
        break;
    case DisplayMode::colour320:
    case DisplayMode::mono640:
        target = columns == 40 ? DisplayMode::colour320 : DisplayMode::mono640;
        break;
    }
    if (target != screen.mode()) screen.setMode(target, screen.colourBurst());
}

void screenMode(Machine& m, int mode, int colourSwitch, int page) {
    if (page != 0) illegalCall();
    Screen& screen = m.screen;
    DisplayMode target;
    bool burst;
    switch (mode) {
    case 0:
        // Text keeps the width it had; a graphics mode's text grid gives it.
        target = screen.columns() == 40 ? DisplayMode::text40 : DisplayMode::text80;
        burst = colourSwitch != 0;
        break;
    case 1:
        target = DisplayMode::colour320;
        burst = true;
        break;
    case 2:
        target = DisplayMode::mono640;
        burst = false;
        break;
    default: illegalCall();
    }
    if (target != screen.mode() || burst != screen.colourBurst()) screen.setMode(target, burst);
}

void colour(Machine& m, int background, int palette) {
    if (m.screen.mode() != DisplayMode::colour320) illegalCall();
    if (background < 0 || palette < 0) illegalCall();
    m.screen.setColours(background & 15, palette & 1);
}

// A pen position is a whole number below 640: one operation on two singles, which double
// rounds to single as any wider precision would.
Point relative(const Machine& m, float dx, float dy) {
    return {static_cast<float>(m.screen.penX() + static_cast<double>(dx)),
            static_cast<float>(m.screen.penY() + static_cast<double>(dy))};
}

void line(Machine& m, std::optional<Point> from, Point to, std::optional<int> colour) {
    requireGraphics(m);
    Screen& screen = m.screen;
    const Pixel a = from ? toPixel(*from) : Pixel{screen.penX(), screen.penY()};
    const Pixel b = toPixel(to);
    const std::uint8_t c = drawingColour(m, colour.value_or(3));
    // Bresenham's walk: exact, symmetric enough for one-pixel lines, both ends drawn.
    const int dx = std::abs(b.x - a.x);
    const int dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1;
    const int sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    int x = a.x;
    int y = a.y;
    for (;;) {
        plot(screen, x, y, c);
        if (x == b.x && y == b.y) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    screen.setPen(b.x, b.y);
}

void filledBox(Machine& m, Point a, Point b, int colour) {
    requireGraphics(m);
    Screen& screen = m.screen;
    const Pixel p = toPixel(a);
    const Pixel q = toPixel(b);
    const std::uint8_t c = drawingColour(m, colour);
    const int x0 = std::max(std::min(p.x, q.x), 0);
    const int x1 = std::min(std::max(p.x, q.x), screen.width() - 1);
    const int y0 = std::max(std::min(p.y, q.y), 0);
    const int y1 = std::min(std::max(p.y, q.y), Screen::height - 1);
    if (x0 <= x1 && y0 <= y1) {
        // One change of the screen; the rows in words of eight pixels, which a brick's
        // short rows take far faster than a string store started for each.
        std::uint8_t* row = screen.pixelsForDrawing(x0, y0);
        const int width = x1 - x0 + 1;
        const std::uint64_t eight = c * std::uint64_t{0x0101010101010101u};
        for (int y = y0; y <= y1; ++y, row += Screen::rowStride) {
            int x = 0;
            for (; x + 8 <= width; x += 8) std::memcpy(row + x, &eight, sizeof eight);
            for (; x < width; ++x) row[x] = c;
        }
    }
    screen.setPen(q.x, q.y);
}

void setPixel(Machine& m, Point p) {
    requireGraphics(m);
    const Pixel at = toPixel(p);
    plot(m.screen, at.x, at.y, drawingColour(m, 3));
    m.screen.setPen(at.x, at.y);
}

std::size_t storedImageSize(const Machine& m, int w, int h) {
    const int rowBytes = (w * bitsPerPixel(m) + 7) / 8;
    return 4 + static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(h);
}

void captureImage(Machine& m, Point a, Point b, std::span<std::uint8_t> buffer) {
    requireGraphics(m);
    const Screen& screen = m.screen;
    const Pixel p = toPixel(a);
    const Pixel q = toPixel(b);
    const int x0 = std::min(p.x, q.x);
    const int y0 = std::min(p.y, q.y);
    const int x1 = std::max(p.x, q.x);
    const int y1 = std::max(p.y, q.y);
    if (!screen.onScreen(x0, y0) || !screen.onScreen(x1, y1)) illegalCall();
    const int w = x1 - x0 + 1;
    const int h = y1 - y0 + 1;
    const std::size_t size = storedImageSize(m, w, h);
    if (buffer.size() < size) illegalCall();

    const int bpp = bitsPerPixel(m);
    const int bitsPerRow = w * bpp;
    buffer[0] = static_cast<std::uint8_t>(bitsPerRow & 0xFF);
    buffer[1] = static_cast<std::uint8_t>(bitsPerRow >> 8);
    buffer[2] = static_cast<std::uint8_t>(h & 0xFF);
    buffer[3] = static_cast<std::uint8_t>(h >> 8);
    const int rowBytes = (bitsPerRow + 7) / 8;
    std::fill(buffer.begin() + 4, buffer.begin() + static_cast<std::ptrdiff_t>(size), 0);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = &buffer[4 + static_cast<std::size_t>(y * rowBytes)];
        for (int x = 0; x < w; ++x) {
            const int bit = x * bpp;
            const int shift = 8 - bpp - bit % 8;
            row[bit / 8] |= static_cast<std::uint8_t>(screen.pixel(x0 + x, y0 + y) << shift);
        }
    }
}

void placeImage(Machine& m, Point at, std::span<const std::uint8_t> buffer, PlaceAction action) {
    requireGraphics(m);
    Screen& screen = m.screen;
    if (buffer.size() < 4) illegalCall();
    const int bpp = bitsPerPixel(m);
    const int bitsPerRow = buffer[0] | (buffer[1] << 8);
    const int h = buffer[2] | (buffer[3] << 8);
    const int w = bpp == 2 ? bitsPerRow / 2 : bitsPerRow;  // a shift, where bpp would divide
    const Pixel p = toPixel(at);
    if (w == 0 || h == 0) illegalCall();
    if (!screen.onScreen(p.x, p.y) || !screen.onScreen(p.x + w - 1, p.y + h - 1)) illegalCall();
    if (buffer.size() < storedImageSize(m, w, h)) illegalCall();

    const int rowBytes = (bitsPerRow + 7) / 8;
    const std::uint8_t* rows = buffer.data() + 4;
    // One change of the screen, however many rows.
    std::uint8_t* const block = screen.pixelsForDrawing(p.x, p.y);
    // Each action on whole words of pixels, a byte each; `ones` has every pixel at the
    // top colour.
    switch (action) {
    case PlaceAction::orWith:
        placeRows(block, w, h, bpp, rows, rowBytes,
                  [](auto under, auto image, auto) { return under | image; });
        break;
    case PlaceAction::andWith:
        placeRows(block, w, h, bpp, rows, rowBytes,
                  [](auto under, auto image, auto) { return under & image; });
        break;
    case PlaceAction::invertedCopy:
        placeRows(block, w, h, bpp, rows, rowBytes,
                  [](auto, auto image, auto ones) { return ~image & ones; });
        break;
    case PlaceAction::copy:
        placeRows(block, w, h, bpp, rows, rowBytes, [](auto, auto image, auto) { return image; });
        break;
    case PlaceAction::xorWith:
        placeRows(block, w, h, bpp, rows, rowBytes,
                  [](auto under, auto image, auto) { return under ^ image; });
        break;
    }
}

}  // namespace rovenda
