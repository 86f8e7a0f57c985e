#pragma once

#include <concepts>
#include <cstdint>

namespace rovenda {

// A binary floating-point number with a 64-bit significand, rounded to nearest, ties to
// even, after every operation: the precision in which the game works out a right-hand
// side. It is built from integers alone, so it gives the same bits on every compiler and
// CPU, whatever their own `long double` is.
//
// Only finite values: the game divides by nothing that can be zero and its values stay far
// inside the exponent range (products of four singles lie within 2^-600 and 2^520), so
// neither overflow nor underflow can happen; the 32-bit exponent could not run out in any
// expression of fewer than a million factors. Signed zeros follow the usual rules:
// x + (-x) is +0, -0 + -0 is -0, a product or quotient of zeros carries the sign of the
// signs' product.
struct Extended {
    // value = significand * 2^(exponent - 63); the top bit of `significand` is set unless
    // the value is zero, in which case `significand` and `exponent` are 0.
    std::uint64_t significand = 0;
    std::int32_t exponent = 0;
    bool negative = false;

    constexpr Extended() = default;
    // Whole numbers convert exactly and implicitly, so that `wide(x) * 4 + 6` reads as the
    // rule does; a float must go through `extended()` (no silent float-to-int detour).
    template <std::same_as<int> Int>
    Extended(Int v);  // NOLINT(google-explicit-constructor)
};

// Exact: every single has an extended value.
Extended extended(float v);
// The one rounding to single: to nearest, ties to even, subnormals included, beyond the
// largest single an infinity.
float toSingle(Extended v);

Extended operator-(Extended v);
Extended operator+(Extended a, Extended b);
Extended operator-(Extended a, Extended b);
Extended operator*(Extended a, Extended b);
// The divisor must not be zero.
Extended operator/(Extended a, Extended b);

// Rounding toward minus infinity to a whole number; the sign of a zero is kept and
// floor(-0.2) is -1.
Extended floor(Extended v);
// The nearest whole number, ties to even.
Extended nearestWhole(Extended v);

// -1, 0 or 1 as a is below, equal to or above b; +0 and -0 are equal.
int compare(Extended a, Extended b);
inline bool operator==(Extended a, Extended b) { return compare(a, b) == 0; }
inline bool operator<(Extended a, Extended b) { return compare(a, b) < 0; }
inline bool operator<=(Extended a, Extended b) { return compare(a, b) <= 0; }
inline bool operator>(Extended a, Extended b) { return compare(a, b) > 0; }
inline bool operator>=(Extended a, Extended b) { return compare(a, b) >= 0; }

Extended fromWhole(std::int64_t v);

template <std::same_as<int> Int>
Extended::Extended(Int v) : Extended(fromWhole(v)) {}

}  // namespace rovenda
