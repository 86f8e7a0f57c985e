#include "services/text.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "services/errors.h"
#include "services/font8x8.h"
#include "services/numbers.h"

namespace rovenda {

namespace {

static_assert(std::endian::native == std::endian::little,
              "a word of pixels holds its first pixel in its lowest byte");

// The eight pixels of each glyph row as eight screen bytes of 0 or 1, the leftmost pixel
// (the row's highest bit) in the lowest byte.
constexpr std::array<std::uint64_t, 256> glyphRowPixels = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits)
        for (unsigned x = 0; x < 8; ++x)
            if ((bits & (0x80u >> x)) != 0) table[bits] |= std::uint64_t{1} << (8 * x);
    return table;
}();

void drawGlyph(Screen& screen, int row, int column, char c) {
    const Glyph& glyph = glyphFor(static_cast<unsigned char>(c));
    const std::uint8_t ink = screen.textColour();
    // The cell is one change of the screen; each of its rows one word of pixels, ink or 0.
    std::uint8_t* pixels = screen.pixelsForDrawing((column - 1) * 8, (row - 1) * 8);
    for (int y = 0; y < 8; ++y, pixels += Screen::rowStride) {
        const std::uint64_t word = glyphRowPixels[glyph[y]] * ink;
        std::memcpy(pixels, &word, sizeof word);
    }
}

void putChar(Screen& screen, char c) {
    const int row = screen.cursorRow();
    const int column = screen.cursorColumn();
    screen.setCell(row, column, c);
    if (screen.graphics()) drawGlyph(screen, row, column, c);
    // The cursor may stand one past the last column: the wrap to the next line happens
    // only when something more is printed there.
    screen.setCursor(row, column + 1);
}

}  // namespace

void clearScreen(Machine& m) { m.screen.clear(); }

void placeCursor(Machine& m, float row, float column) {
    const long r = toInteger(row);
    const long c = toInteger(column);
    if (r < 1 || r > Screen::rows || c < 1 || c > m.screen.columns()) illegalCall();
    m.screen.setCursor(static_cast<int>(r), static_cast<int>(c));
}

void printLineEnd(Machine& m) {
    Screen& screen = m.screen;
    int row = screen.cursorRow();
    // Rows 1 to 24 are the text window; row 25 lies outside it and never scrolls.
    if (row >= 24)
        screen.scrollUp(1, 24);
    else
        ++row;
    screen.setCursor(row >= 24 ? 24 : row, 1);
}

void printText(Machine& m, std::string_view text) {
    Screen& screen = m.screen;
    const int columns = screen.columns();
    const auto rest = static_cast<std::size_t>(columns - screen.cursorColumn() + 1);
    if (text.size() > rest && screen.cursorColumn() != 1) printLineEnd(m);
    for (char c : text) {
        if (screen.cursorColumn() > columns) printLineEnd(m);
        putChar(screen, c);
    }
}

std::string formatValue(std::string_view format, float value) {
    const std::size_t first = format.find('#');
    if (first == std::string_view::npos) illegalCall();
    std::size_t last = first;
    while (last < format.size() && format[last] == '#') ++last;
    const std::size_t width = last - first;

    const long long whole = std::llrint(static_cast<double>(value));  // every single is a double
    std::string digits = std::to_string(whole);
    std::string field;
    if (digits.size() > width)
        field = "%" + digits;
    else
        field = std::string(width - digits.size(), ' ') + digits;
    return std::string(format.substr(0, first)) + field + std::string(format.substr(last));
}

void printFormatted(Machine& m, std::string_view format, float value) {
    printText(m, formatValue(format, value));
}

std::string rightPart(std::string_view text, std::size_t n) {
    return std::string(n >= text.size() ? text : text.substr(text.size() - n));
}

}  // namespace rovenda
