#include "game/extended.h"

#include <bit>
#include <utility>

#include "services/bits.h"

namespace rovenda {

namespace {

// A 128-bit unsigned magnitude, in two halves, so that nothing depends on a compiler's
// 128-bit integer.
struct Wide128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

Wide128 shiftLeft(Wide128 v, int n) {
    if (n == 0) return v;
    if (n >= 64) return {v.lo << (n - 64), 0};
    return {(v.hi << n) | (v.lo >> (64 - n)), v.lo << n};
}

// Shifts right by n; `lost` collects whether any set bit fell off.
Wide128 shiftRight(Wide128 v, int n, bool& lost) {
    if (n == 0) return v;
    if (n >= 128) {
        lost = lost || v.hi != 0 || v.lo != 0;
        return {};
    }
    if (n >= 64) {
        const int k = n - 64;
        const std::uint64_t dropped = k == 0 ? v.lo : (v.lo | (v.hi << (64 - k)));
        lost = lost || dropped != 0;
        return {0, k == 0 ? v.hi : v.hi >> k};
    }
    lost = lost || (v.lo << (64 - n)) != 0;
    return {v.hi >> n, (v.lo >> n) | (v.hi << (64 - n))};
}

Wide128 add(Wide128 a, Wide128 b) {
    const std::uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo ? 1u : 0u), lo};
}

Wide128 subtract(Wide128 a, Wide128 b) {
    return {a.hi - b.hi - (a.lo < b.lo ? 1u : 0u), a.lo - b.lo};
}

bool isZero(Wide128 v) { return v.hi == 0 && v.lo == 0; }

int leadingZeros(Wide128 v) {
    return v.hi != 0 ? std::countl_zero(v.hi) : 64 + std::countl_zero(v.lo);
}

Wide128 multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
    const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

Extended zero(bool negative) {
    Extended z;
    z.negative = negative;
    return z;
}

// The magnitude times 2^scale, plus something below its last bit when `sticky`, rounded
// to 64 bits, to nearest, ties to even. The magnitude is not zero.
Extended round64(bool negative, std::int32_t scale, Wide128 magnitude, bool sticky) {
    const int shift = leadingZeros(magnitude);
    const Wide128 n = shiftLeft(magnitude, shift);
    Extended r;
    r.negative = negative;
    r.significand = n.hi;
    r.exponent = scale - shift + 127;
    constexpr std::uint64_t half = std::uint64_t{1} << 63;
    const bool up = n.lo > half || (n.lo == half && (sticky || (n.hi & 1u) != 0));
    if (up) {
        ++r.significand;
        if (r.significand == 0) {
            r.significand = half;
            ++r.exponent;
        }
    }
    return r;
}

bool isZero(Extended v) { return v.significand == 0; }

// Compares magnitudes.
int compareMagnitude(Extended a, Extended b) {
    if (isZero(a) || isZero(b)) return isZero(a) == isZero(b) ? 0 : (isZero(a) ? -1 : 1);
    if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
    if (a.significand != b.significand) return a.significand < b.significand ? -1 : 1;
    return 0;
}

}  // namespace

Extended fromWhole(std::int64_t v) {
    if (v == 0) return {};
    const bool negative = v < 0;
    const std::uint64_t magnitude =
        negative ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return round64(negative, 0, {0, magnitude}, false);
}

Extended extended(float v) {
    const auto bits = bitCast<std::uint32_t>(v);
    const bool negative = (bits >> 31) != 0;
    const auto field = static_cast<std::int32_t>((bits >> 23) & 0xFFu);
    std::uint64_t fraction = bits & 0x7FFFFFu;
    if (field == 0 && fraction == 0) return zero(negative);
    // A subnormal is fraction * 2^-149; a normal (fraction + 2^23) * 2^(field - 150).
    std::int32_t scale = -149;
    if (field != 0) {
        fraction |= 0x800000u;
        scale = field - 150;
    }
    return round64(negative, scale, {0, fraction}, false);
}

float toSingle(Extended v) {
    const std::uint32_t sign = v.negative ? 0x80000000u : 0u;
    if (isZero(v)) return bitCast<float>(sign);
    constexpr std::uint32_t infinity = 0x7F800000u;
    // The value is significand * 2^(exponent - 63); a single keeps multiples of 2^quantum,
    // with 24 bits in the normal range and a fixed 2^-149 below it.
    const std::int32_t quantum = v.exponent - 23 > -149 ? v.exponent - 23 : -149;
    if (quantum > 104) return bitCast<float>(sign | infinity);
    const std::int32_t shift = quantum - (v.exponent - 63);  // 40 or more
    std::uint64_t units = 0;
    bool up = false;
    if (shift < 64) {
        units = v.significand >> shift;
        const std::uint64_t rest = v.significand << (64 - shift);
        constexpr std::uint64_t half = std::uint64_t{1} << 63;
        up = rest > half || (rest == half && (units & 1u) != 0);
    } else if (shift == 64) {
        // Between 0.5 and 1 unit: up unless exactly a half, which goes to the even 0.
        up = v.significand != (std::uint64_t{1} << 63);
    }
    units += up ? 1u : 0u;
    if (units == 0) return bitCast<float>(sign);
    // units * 2^quantum, with units at most 2^24: for a normal, the biased exponent and the
    // fraction add up in one sum, and rounding up into the next binade carries over.
    const std::uint64_t bits = (static_cast<std::uint64_t>(quantum + 149) << 23) + units;
    if (bits >= infinity) return bitCast<float>(sign | infinity);
    return bitCast<float>(sign | static_cast<std::uint32_t>(bits));
}

Extended operator-(Extended v) {
    v.negative = !v.negative;
    return v;
}

Extended operator+(Extended a, Extended b) {
    if (isZero(a) && isZero(b)) return zero(a.negative && b.negative);
    if (isZero(a)) return b;
    if (isZero(b)) return a;
    if (compareMagnitude(a, b) < 0) std::swap(a, b);
    // Both significands with their top bit at bit 126 of 128, the smaller one aligned to
    // the larger: room for a carry above, 63 guard bits below, and the rest in `sticky`.
    const Wide128 big = shiftLeft({0, a.significand}, 63);
    bool sticky = false;
    const Wide128 small =
        shiftRight(shiftLeft({0, b.significand}, 63), a.exponent - b.exponent, sticky);
    const std::int32_t scale = a.exponent - 126;
    if (a.negative == b.negative) return round64(a.negative, scale, add(big, small), sticky);
    // Subtracting a truncated value: one unit less, and the lost part as sticky bits.
    Wide128 difference = subtract(big, small);
    if (sticky) difference = subtract(difference, {0, 1});
    if (isZero(difference)) return zero(false);
    return round64(a.negative, scale, difference, sticky);
}

Extended operator-(Extended a, Extended b) { return a + (-b); }

Extended operator*(Extended a, Extended b) {
    const bool negative = a.negative != b.negative;
    if (isZero(a) || isZero(b)) return zero(negative);
    return round64(negative, a.exponent + b.exponent - 126, multiply(a.significand, b.significand),
                   false);
}

Extended operator/(Extended a, Extended b) {
    const bool negative = a.negative != b.negative;
    if (isZero(a)) return zero(negative);
    // 66 bits of the quotient of the significands, from 2^0 down to 2^-65: one more than
    // the 65 that rounding to 64 needs, and the remainder tells whether anything is left.
    std::uint64_t remainder = a.significand;
    bool carry = false;
    Wide128 quotient;
    for (int i = 0; i < 66; ++i) {
        const bool bit = carry || remainder >= b.significand;
        if (bit) remainder -= b.significand;
        quotient = shiftLeft(quotient, 1);
        quotient.lo |= bit ? 1u : 0u;
        carry = (remainder >> 63) != 0;
        remainder <<= 1;
    }
    return round64(negative, a.exponent - b.exponent - 65, quotient, carry || remainder != 0);
}

namespace {

// Whether the value has bits below 2^0, and the value with them cleared (toward zero).
Extended truncate(Extended v, bool& fraction) {
    fraction = false;
    if (isZero(v) || v.exponent >= 63) return v;
    if (v.exponent < 0) {
        fraction = true;
        return zero(v.negative);
    }
    const int bits = 63 - v.exponent;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    fraction = (v.significand & mask) != 0;
    v.significand &= ~mask;
    return v;
}

Extended awayByOne(Extended whole) {
    const Extended one = whole.negative ? fromWhole(-1) : fromWhole(1);
    return whole + one;
}

}  // namespace

Extended floor(Extended v) {
    bool fraction = false;
    const Extended whole = truncate(v, fraction);
    if (!fraction || !v.negative) return whole;
    // A negative value below a whole number: one further down. Exact, as |v| < 2^63.
    return awayByOne(whole);
}

Extended nearestWhole(Extended v) {
    bool fraction = false;
    const Extended whole = truncate(v, fraction);
    if (!fraction) return whole;
    const Extended rest = v - whole;  // exact: same sign, below one unit
    const Extended half = v.negative ? extended(-0.5f) : extended(0.5f);
    const int side = compareMagnitude(rest, half);
    bool up = side > 0;
    if (side == 0) {
        // A tie goes to the even neighbour: away from zero when the whole part is odd.
        bool unused = false;
        const Extended halfWhole = truncate(whole * extended(0.5f), unused);
        up = !(halfWhole + halfWhole == whole);
    }
    return up ? awayByOne(whole) : whole;
}

int compare(Extended a, Extended b) {
    if (isZero(a) && isZero(b)) return 0;
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    const int m = compareMagnitude(a, b);
    return a.negative ? -m : m;
}

}  // namespace rovenda
