#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "game/extended.h"
#include "tests/support/wide_cases.h"

namespace rovenda {
namespace {

using testing::bitsOf;
using testing::makeExtended;

TEST(Extended, SinglesConvertExactlyBothWays) {
    const float cases[] = {0.0f,      -0.0f,   1.0f,      -1.5f,
                           0.05f,     0.9999f, 0x1p-149f, -0x1.fffffcp-127f,
                           0x1p-126f, FLT_MAX, 6800.0f,   19.99f};
    for (float f : cases) {
        SCOPED_TRACE(f);
        EXPECT_EQ(bitsOf(toSingle(extended(f))), bitsOf(f));
    }
}

// The rounding to single at its boundaries, with expectations from the binary layout: a
// value halfway between two singles goes to the even one, and anything beyond halfway,
// however little, to the nearer one; the same below the normal range.
TEST(Extended, RoundsToSingleAtHalfwayPointsAndTheirTails) {
    // 1 + 2^-24 is halfway between 1 and 1 + 2^-23.
    const Extended one = extended(1.0f);
    const Extended half = makeExtended(false, 1ull << 63, -24);  // 2^-24
    const Extended tail = makeExtended(false, 1ull << 63, -63);  // the last of the 64 bits
    struct Case {
        const char* what;
        Extended value;
        float expected;
    };
    const Case cases[] = {
        {"halfway, even below", one + half, 1.0f},
        {"just above halfway", one + half + tail, 0x1.000002p0f},
        {"just below halfway", one + half - tail, 1.0f},
        {"halfway, even above", extended(0x1.000002p0f) + half, 0x1.000004p0f},
        {"halfway below the even", extended(0x1.000002p0f) + half - tail, 0x1.000002p0f},
        {"below the smallest subnormal, halfway", makeExtended(false, 1ull << 63, -150), 0.0f},
        {"just above that", makeExtended(false, (1ull << 63) + 1, -150), 0x1p-149f},
        {"subnormal halfway goes to even",
         extended(0x3p-149f) + makeExtended(false, 1ull << 63, -150), 0x4p-149f},
        {"the largest subnormal rounds up into the normals",
         extended(0x1.fffffcp-127f) + makeExtended(false, (1ull << 63) + 1, -150), 0x1p-126f},
        {"a carry into the next binade",
         extended(0x1.fffffep0f) + makeExtended(false, 1ull << 63, -24), 2.0f},
        {"beyond the largest single", extended(FLT_MAX) + makeExtended(false, 1ull << 63, 103),
         std::numeric_limits<float>::infinity()},
        {"just short of that",
         extended(FLT_MAX) + makeExtended(false, 1ull << 63, 103) -
             makeExtended(false, 1ull << 63, 64),
         FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bitsOf(toSingle(c.value)), bitsOf(c.expected));
        EXPECT_EQ(bitsOf(toSingle(-c.value)), bitsOf(-c.expected));
    }
}

// Rounding at 64 bits: the issue that made this type. spin * skill is 1 + 2^-11 + 2^-24
// halved, exactly halfway between two singles; hitOffset * skill adds about 2^-68, below
// half the last of 64 bits. The extended precision rounds it away first and then goes to
// the even single; keeping it would round up.
TEST(Extended, RoundsEachOperationAtSixtyFourBitsThenOnceToSingle) {
    const Extended spin = extended(0x1.001p+0f), skill = extended(0x1.001p-1f);
    const Extended hitOffset = extended(0x1p-67f);
    EXPECT_EQ(bitsOf(toSingle(spin * skill + hitOffset * skill)), bitsOf(0x1.002p-1f));
    // 2^-62 of it survives the 64 bits, and then it rounds up.
    EXPECT_EQ(bitsOf(toSingle(spin * skill + extended(0x1p-62f))), bitsOf(0x1.002002p-1f));
    // A tie at 64 bits goes to the even significand.
    const Extended top = makeExtended(false, (1ull << 63) + 1, 0);  // odd last bit
    EXPECT_EQ((top + makeExtended(false, 1ull << 63, -64)).significand, (1ull << 63) + 2);
    EXPECT_EQ((top - makeExtended(false, 1ull << 63, -64)).significand, (1ull << 63));
}

TEST(Extended, SignedZerosFollowTheRoundToNearestRules) {
    const Extended pos = extended(0.0f), neg = extended(-0.0f), x = extended(1.25f);
    EXPECT_EQ(bitsOf(toSingle(x - x)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(toSingle(neg + neg)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(toSingle(pos + neg)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(toSingle(neg - pos)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(toSingle(neg * x)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(toSingle(neg / -x)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(toSingle(floor(neg))), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(toSingle(floor(extended(0.2f)))), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(toSingle(floor(extended(-0.2f)))), bitsOf(-1.0f));
    EXPECT_TRUE(pos == neg);
    EXPECT_FALSE(pos < neg);
}

TEST(Extended, FloorAndNearestWholeNumbers) {
    struct Case {
        float v, floor, nearest;
    };
    const Case cases[] = {{2.5f, 2, 2},
                          {3.5f, 3, 4},
                          {-2.5f, -3, -2},
                          {-0.5f, -1, -0.0f},
                          {0.5f, 0, 0},
                          {1.5f, 1, 2},
                          {-7.0f, -7, -7},
                          {0x1.fffffep22f, 8388607, 8388608},
                          {0x1p40f, 0x1p40f, 0x1p40f},
                          {0.9999f, 0, 1},
                          {-3.99f, -4, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(bitsOf(toSingle(floor(extended(c.v)))), bitsOf(c.floor));
        EXPECT_EQ(bitsOf(toSingle(nearestWhole(extended(c.v)))), bitsOf(c.nearest));
    }
}

#if LDBL_MANT_DIG == 64

// The x87 80-bit type rounds to 64 bits after each operation, with room to spare in its
// exponent: the reference for every operation, on millions of operands.
long double toLong(Extended v) {
    const long double m = std::ldexp(static_cast<long double>(v.significand), v.exponent - 63);
    return v.negative ? -m : m;
}

::testing::AssertionResult same(Extended got, long double expected) {
    const long double g = toLong(got);
    if (g == expected && std::signbit(g) == std::signbit(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << std::hexfloat << "got " << g << ", expected " << expected;
}

// Each case is checked in one pass; the first few failures are shown, and their number.
struct Tally {
    int failures = 0;
    void check(const ::testing::AssertionResult& r, const char* op) {
        if (r) return;
        if (++failures <= 5) ADD_FAILURE() << op << ": " << r.message();
    }
};

TEST(ExtendedAgainstX87, EveryOperationOnRandomAndConstructedOperands) {
    std::mt19937_64 rng(20261224);
    Tally tally;
    for (int i = 0; i < 1'500'000; ++i) {
        const auto [a, b] = testing::operandPair(rng, i);
        const long double la = toLong(a), lb = toLong(b);
        tally.check(same(a + b, la + lb), "+");
        tally.check(same(a - b, la - lb), "-");
        tally.check(same(a * b, la * lb), "*");
        if (b.significand != 0) tally.check(same(a / b, la / lb), "/");
        tally.check(same(floor(a), std::floor(la)), "floor");
        tally.check(same(nearestWhole(a), std::nearbyint(la)), "nearest");
        const int c = compare(a, b);
        const int lc = la < lb ? -1 : (la > lb ? 1 : 0);
        if (c != lc && ++tally.failures <= 5) ADD_FAILURE() << "compare";
    }
    EXPECT_EQ(tally.failures, 0);
}

TEST(ExtendedAgainstX87, RoundingToSingleAtHalfwayPointsAndAllOver) {
    std::mt19937_64 rng(7);
    Tally tally;
    for (int i = 0; i < 1'500'000; ++i) {
        const Extended v = testing::nearSingleBoundary(rng, i);
        const float got = toSingle(v);
        const float expected = static_cast<float>(toLong(v));
        if (bitsOf(got) != bitsOf(expected) && ++tally.failures <= 5)
            ADD_FAILURE() << std::hexfloat << toLong(v) << " gave " << got << ", expected "
                          << expected;
    }
    EXPECT_EQ(tally.failures, 0);
}

#endif

}  // namespace
}  // namespace rovenda
