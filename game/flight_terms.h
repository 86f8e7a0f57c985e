#pragma once

#include <cmath>
#include <cstdint>

#include "game/state.h"
#include "services/bits.h"

namespace rovenda {

// The factor of the spin coupling: the nearest single of 0.05.
inline constexpr float spinCoupling = 0.05f;

// The four right-hand sides of the game that double cannot always work out as the
// extended precision does. In each, one product has more than 64 bits (a single times
// a single times a single, 72 bits), so the extended precision rounds it, and so does
// double, at 53 bits; the sums after it round again. Two roundings at different places
// can land a result on different sides of a halfway point between two singles.
//
// Each is worked in double first, with a proven bound on how far the double result can
// lie from the extended one (derived in docs/fidelity.md and at each function). When no
// rounding boundary of singles (a halfway point between neighbours) lies within that
// bound, both round to the same single and the double result stands. Otherwise the
// expression is worked again in the Extended type, which is the rule itself. About one
// evaluation in tens of millions needs that; more where the inputs make exact halfway
// points common.
//
// The bounds: with u = 2^-53 for double and v = 2^-64 for the extended precision, a
// rounded operation is off by at most u (or v) of its result, and no double here can
// overflow or become subnormal (every product of up to four finite singles lies between
// 2^-596 and 2^512; a sum that cancels to below 2^-1022 is exact). Writing the extended
// and the double chain each against the exact value and adding, the two differ by at most
// (u + v)(1 + 2^-49) times the sum of the magnitudes of the rounded intermediate results,
// which is below 2^-52 times that sum. The bound used is 2^-51 times the sum as computed
// in double: twice as much, which covers the roundings of computing it.

namespace terms {

// The single that `value` rounds to, in `out`, when no rounding boundary of singles lies
// within `bound` of `value`; false when one may (then the double cannot decide). A bound
// of 0 says the double value is exact. A zero or an infinite result is left to the exact
// path: the sign of a zero, or the overflow, is not worth a fast answer.
inline bool roundsAlike(double value, double bound, float& out) {
    // From halfway above the largest single on, a single is infinite: the exact path.
    if (!(std::fabs(value) < 0x1.ffffffp127)) return false;
    const float nearest = static_cast<float>(value);
    if (bound == 0) {
        out = nearest;
        return true;
    }
    const std::uint32_t bits = bitCast<std::uint32_t>(nearest) & 0x7FFFFFFFu;
    const std::uint32_t field = bits >> 23;
    if (bits == 0 || field == 0xFFu) return false;
    // Half the gaps to the neighbours of |nearest|: 2^(field - 151) above, and as much
    // below unless |nearest| is a power of two with a finer binade under it. Subnormals and
    // the lowest binade share the gap 2^-149.
    const std::uint64_t halfUpField = (field <= 1 ? 1u : field) + 1023u - 151u;
    const double halfUp = bitCast<double>(halfUpField << 52);
    const bool powerOfTwo = field > 1 && (bits & 0x7FFFFFu) == 0;
    const double halfDown = powerOfTwo ? halfUp / 2 : halfUp;
    // The halfway points are exact in double (25 bits). A rounded sum that stays below
    // (above) a double shows that the exact sum does too: rounding is monotonic.
    const double magnitude = std::fabs(value);
    const double single = std::fabs(static_cast<double>(nearest));
    if (!(magnitude + bound < single + halfUp && magnitude - bound > single - halfDown))
        return false;
    out = nearest;
    return true;
}

// The double paths: true and the single in `out` when they decide.

// prevVelX - spin * prevVelY * 0.05. spin * prevVelY is exact (48 bits); the product with
// 0.05 and the difference round: the bound is 2^-51 (|turn| + |velX|).
inline bool spunVelXFast(float prevVelX, float spin, float prevVelY, float& out) {
    const double turn = static_cast<double>(spin) * static_cast<double>(prevVelY) *
                        static_cast<double>(spinCoupling);
    const double velX = static_cast<double>(prevVelX) - turn;
    return roundsAlike(velX, (std::fabs(turn) + std::fabs(velX)) * 0x1p-51, out);
}

// spin * prevVelX * 0.05 + prevVelY + gravity: one exact product, then three roundings:
// the bound is 2^-51 (|turn| + |sum| + |velY|).
inline bool spunVelYFast(float spin, float prevVelX, float prevVelY, float gravity, float& out) {
    const double turn = static_cast<double>(spin) * static_cast<double>(prevVelX) *
                        static_cast<double>(spinCoupling);
    const double sum = turn + static_cast<double>(prevVelY);
    const double velY = sum + static_cast<double>(gravity);
    return roundsAlike(velY, (std::fabs(turn) + std::fabs(sum) + std::fabs(velY)) * 0x1p-51, out);
}

// velY * hitOffset * skill * 5 + velX: velY * hitOffset is exact, the products with skill
// and 5 and the sum round; the two rounded products both count at the size of the last
// one: the bound is 2^-51 (2 |push| + |velX|).
inline bool returnedVelXFast(float velY, float hitOffset, float skill, float velX, float& out) {
    const double push =
        static_cast<double>(velY) * static_cast<double>(hitOffset) * static_cast<double>(skill) * 5;
    const double sum = push + static_cast<double>(velX);
    return roundsAlike(sum, (2 * std::fabs(push) + std::fabs(sum)) * 0x1p-51, out);
}

// spin * skill + hitOffset * skill: both products exact (48 bits), the sum rounds once:
// the bound is 2^-51 |sum|. At skills that are powers of two the sum is often exactly
// halfway between singles; what the rounding of the sum lost is known exactly (the larger
// term minus the sum plus the smaller is exact), and where it lost nothing the double
// result is the exact one.
inline bool returnedSpinFast(float spin, float skill, float hitOffset, float& out) {
    const double a = static_cast<double>(spin) * static_cast<double>(skill);
    const double b = static_cast<double>(hitOffset) * static_cast<double>(skill);
    const double sum = a + b;
    const double lost = std::fabs(a) >= std::fabs(b) ? (a - sum) + b : (b - sum) + a;
    return roundsAlike(sum, lost == 0 ? 0 : std::fabs(sum) * 0x1p-51, out);
}

// The same right-hand sides in the Extended type: the rule to the letter.
float spunVelXExact(float prevVelX, float spin, float prevVelY);
float spunVelYExact(float spin, float prevVelX, float prevVelY, float gravity);
float returnedVelXExact(float velY, float hitOffset, float skill, float velX);
float returnedSpinExact(float spin, float skill, float hitOffset);

}  // namespace terms

// The four as the game uses them: the double path where it decides, else the exact one.
// The builds that work every right-hand side in one wide type use it here too.
inline float spunVelX(float prevVelX, float spin, float prevVelY) {
#if defined(ROVENDA_WIDE_EXTENDED) || defined(ROVENDA_WIDE_LONG_DOUBLE)
    return single(wide(prevVelX) - wide(spin) * wide(prevVelY) * wide(spinCoupling));
#else
    float out;
    if (terms::spunVelXFast(prevVelX, spin, prevVelY, out)) return out;
    return terms::spunVelXExact(prevVelX, spin, prevVelY);
#endif
}

inline float spunVelY(float spin, float prevVelX, float prevVelY, float gravity) {
#if defined(ROVENDA_WIDE_EXTENDED) || defined(ROVENDA_WIDE_LONG_DOUBLE)
    return single(wide(spin) * wide(prevVelX) * wide(spinCoupling) + wide(prevVelY) +
                  wide(gravity));
#else
    float out;
    if (terms::spunVelYFast(spin, prevVelX, prevVelY, gravity, out)) return out;
    return terms::spunVelYExact(spin, prevVelX, prevVelY, gravity);
#endif
}

inline float returnedVelX(float velY, float hitOffset, float skill, float velX) {
#if defined(ROVENDA_WIDE_EXTENDED) || defined(ROVENDA_WIDE_LONG_DOUBLE)
    return single(wide(velY) * wide(hitOffset) * wide(skill) * 5 + wide(velX));
#else
    float out;
    if (terms::returnedVelXFast(velY, hitOffset, skill, velX, out)) return out;
    return terms::returnedVelXExact(velY, hitOffset, skill, velX);
#endif
}

inline float returnedSpin(float spin, float skill, float hitOffset) {
#if defined(ROVENDA_WIDE_EXTENDED) || defined(ROVENDA_WIDE_LONG_DOUBLE)
    return single(wide(spin) * wide(skill) + wide(hitOffset) * wide(skill));
#else
    float out;
    if (terms::returnedSpinFast(spin, skill, hitOffset, out)) return out;
    return terms::returnedSpinExact(spin, skill, hitOffset);
#endif
}

}  // namespace rovenda
