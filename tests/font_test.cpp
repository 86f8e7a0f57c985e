/*
 * Checks glyphFor over all 256 byte values: codes 0x20 to 0x7E must give distinct glyphs, of which
 * just the space is empty, and the remaining codes must give the empty glyph.
 */
#include "services/font8x8.h"

#include <gtest/gtest.h>

#include <set>

namespace rovenda {
namespace {

constexpr Glyph blank{};

TEST(Font8x8, SpaceIsBlank) { EXPECT_EQ(glyphFor(' '), blank); }

TEST(Font8x8, EveryOtherPrintableHasPixels) {
    for (int code = 0x21; code <= 0x7E; ++code) {
        EXPECT_NE(glyphFor(static_cast<unsigned char>(code)), blank) << "code " << code;
    }
}

TEST(Font8x8, PrintableGlyphsAreDistinct) {
    std::set<Glyph> seen;
    for (int code = 0x20; code <= 0x7E; ++code) {
        EXPECT_TRUE(seen.insert(glyphFor(static_cast<unsigned char>(code))).second)
            << "code " << code;
    }
}

TEST(Font8x8, NonPrintablesAreBlank) {
    for (int code = 0; code <= 0xFF; ++code) {
        if (code >= 0x20 && code <= 0x7E) continue;
        EXPECT_EQ(glyphFor(static_cast<unsigned char>(code)), blank) << "code " << code;
    }
}

// Bit 7 is the leftmost pixel, so 0b0100'0000 in row 0 lights the second column; row 6 holds the
// foot.
TEST(Font8x8, RowsAreTopFirstWithLeftmostPixelHigh) {
    const Glyph& l = glyphFor('L');
    EXPECT_EQ(l[0], 0b0100'0000);
    EXPECT_EQ(l[6], 0b0111'1100);
    EXPECT_EQ(l[7], 0);
}

}  // namespace
}  // namespace rovenda
