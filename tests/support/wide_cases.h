#pragma once

// Operands for the tests of the extended arithmetic: random ones over the whole range, and
// the hard ones, where a rounding decides on its last bit: halfway points, the bits just
// below and above them, alignments at the edge of the 64 bits, cancellations.

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <utility>

#include "game/extended.h"

namespace rovenda::testing {

inline std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

// significand * 2^(exponent - 63), normalised; a zero significand is a signed zero.
inline Extended makeExtended(bool negative, std::uint64_t significand, std::int32_t exponent) {
    Extended v;
    v.negative = negative;
    if (significand == 0) return v;
    const int shift = std::countl_zero(significand);
    v.significand = significand << shift;
    v.exponent = exponent - shift;
    return v;
}

// Any finite single, subnormals and zeros included, uniform over the bit patterns.
inline float randomSingle(std::mt19937_64& rng) {
    for (;;) {
        const auto bits = static_cast<std::uint32_t>(rng());
        if (((bits >> 23) & 0xFFu) != 0xFFu) return std::bit_cast<float>(bits);
    }
}

// A single of ordinary size (2^-20 to 2^20 in magnitude), with either sign.
inline float moderateSingle(std::mt19937_64& rng) {
    const auto bits = static_cast<std::uint32_t>(rng());
    const std::uint32_t exponent = 107 + static_cast<std::uint32_t>(rng() % 41);  // 2^-20 .. 2^20
    return std::bit_cast<float>((bits & 0x807FFFFFu) | (exponent << 23));
}

inline std::uint64_t edgeSignificand(std::mt19937_64& rng) {
    switch (rng() % 6) {
    case 0: return 1ull << 63;
    case 1: return (1ull << 63) + 1;
    case 2: return ~0ull;
    case 3: return ~0ull - 1;
    case 4: return (1ull << 63) | (rng() << 40);  // trailing zeros
    default: return rng() | (1ull << 63);
    }
}

// A significand with only its top `bits` bits free: products and quotients of such are
// often exact, or exactly halfway.
inline std::uint64_t shortSignificand(std::mt19937_64& rng) {
    const int bits = 1 + static_cast<int>(rng() % 64);
    const std::uint64_t top = rng() | (1ull << 63);
    return bits == 64 ? top : (top >> (64 - bits)) << (64 - bits);
}

inline bool coin(std::mt19937_64& rng) { return (rng() & 1u) != 0; }

inline std::pair<Extended, Extended> operandPair(std::mt19937_64& rng, int i) {
    const auto exponent = [&rng](int span) {
        return static_cast<std::int32_t>(
            static_cast<int>(rng() % static_cast<unsigned>(2 * span + 1)) - span);
    };
    switch (i % 7) {
    case 0: return {extended(randomSingle(rng)), extended(randomSingle(rng))};
    case 1:
        return {makeExtended(coin(rng), rng() | (1ull << 63), exponent(70)),
                makeExtended(coin(rng), rng() | (1ull << 63), exponent(70))};
    case 2: {
        // Nearly equal: a sum of opposite signs cancels most of the bits.
        const Extended a = makeExtended(coin(rng), rng() | (1ull << 63), exponent(40));
        const std::uint64_t delta = rng() >> (rng() % 64);
        Extended b =
            makeExtended(!a.negative, coin(rng) ? a.significand - delta : a.significand | delta,
                         a.exponent + static_cast<std::int32_t>(rng() % 3) - 1);
        if (coin(rng)) b.negative = a.negative;
        return {a, b};
    }
    case 3: {
        // The smaller operand at the edge of the 64 bits of the larger.
        static constexpr int gaps[] = {0, 1, 2, 62, 63, 64, 65, 66, 100, 126, 127, 128, 129, 200};
        const Extended a = makeExtended(coin(rng), edgeSignificand(rng), exponent(30));
        const int gap = gaps[rng() % std::size(gaps)];
        return {a, makeExtended(coin(rng), edgeSignificand(rng), a.exponent - gap)};
    }
    case 4:
        return {makeExtended(coin(rng), shortSignificand(rng), exponent(60)),
                makeExtended(coin(rng), shortSignificand(rng), exponent(60))};
    case 5: {
        // Zeros of either sign against anything, and against each other.
        const Extended z = makeExtended(coin(rng), 0, 0);
        const Extended x =
            coin(rng) ? makeExtended(coin(rng), 0, 0) : extended(moderateSingle(rng));
        return coin(rng) ? std::pair{z, x} : std::pair{x, z};
    }
    default: {
        // Whole numbers, halves, and a bit off them: the floor's and the nearest's edges.
        const auto whole = static_cast<std::int64_t>(rng() % 2001) - 1000;
        Extended a = fromWhole(whole);
        switch (rng() % 4) {
        case 0: break;
        case 1: a = a + extended(0.5f); break;
        case 2:
            a = a + makeExtended(coin(rng), 1ull << 63, -static_cast<std::int32_t>(rng() % 64) - 1);
            break;
        default:
            a = a + extended(0.5f) +
                makeExtended(coin(rng), 1ull << 63, -static_cast<std::int32_t>(rng() % 60) - 2);
        }
        return {a, extended(moderateSingle(rng))};
    }
    }
}

// Values at and around the halfway points between singles, and all over the range of
// singles and beyond it, subnormals included.
inline Extended nearSingleBoundary(std::mt19937_64& rng, int i) {
    if (i % 4 == 3) {
        // Anywhere from far below the subnormals to beyond the largest single.
        return makeExtended(coin(rng), rng() | (1ull << 63),
                            static_cast<std::int32_t>(rng() % 320) - 170);
    }
    float f = std::fabs(randomSingle(rng));
    if (f == std::numeric_limits<float>::max()) f = 1;  // its neighbour above is no single
    const float next = std::nextafter(f, INFINITY);
    const Extended halfway = (extended(f) + extended(next)) * extended(0.5f);
    Extended tail;
    const std::int32_t e = halfway.exponent;
    switch (rng() % 6) {
    case 0: break;                                                  // exactly halfway
    case 1: tail = makeExtended(false, 1ull << 63, e - 63); break;  // one last bit above
    case 2: tail = makeExtended(true, 1ull << 63, e - 63); break;   // one last bit below
    case 3:
        tail = makeExtended(coin(rng), rng() | 1u, e - 63 - static_cast<std::int32_t>(rng() % 64));
        break;
    case 4:
        tail = makeExtended(coin(rng), rng() | (1ull << 63),
                            e - 25 - static_cast<std::int32_t>(rng() % 40));
        break;
    default: tail = makeExtended(coin(rng), 1ull << 63, e - 24); break;  // onto a neighbour
    }
    const Extended v = halfway + tail;
    return coin(rng) ? -v : v;
}

}  // namespace rovenda::testing
