#pragma once

#include <array>
#include <cstdint>

namespace rovenda {

// One character cell of the screen: eight rows of eight pixels, top row first; in each
// row the leftmost pixel is the high bit.
using Glyph = std::array<std::uint8_t, 8>;

// The glyph of a character code. The printable ASCII characters (0x20 to 0x7E) have
// glyphs of their own; every other code shows as a blank cell.
const Glyph& glyphFor(unsigned char code);

}  // namespace rovenda
