#include "game/arithmetic_checks.h"

#include <cfenv>
#include <cstdint>

#include "services/bits.h"

namespace rovenda {

const char* arithmeticFault() {
    if (std::fegetround() != FE_TONEAREST) return "floating point does not round to nearest";
    // Through volatiles, so that the compiler cannot work them out beforehand; the results
    // are judged by their bits, since a machine that reads subnormals as zero would also
    // compare them as zero.
    volatile float smallestNormal = 0x1p-126f;
    volatile float half = 0.5f;
    volatile float smallestSubnormal = 0x1p-149f;
    volatile float two = 2.0f;
    const float halved = smallestNormal * half;
    if (bitCast<std::uint32_t>(halved) != 0x00400000u)
        return "subnormal singles are flushed to zero";
    const float doubled = smallestSubnormal * two;
    if (bitCast<std::uint32_t>(doubled) != 0x00000002u) return "subnormal singles are read as zero";
    volatile double tinyDouble = 0x1p-1074;
    volatile double twoDouble = 2.0;
    const double doubledDouble = tinyDouble * twoDouble;
    if (bitCast<std::uint64_t>(doubledDouble) != 2u)
        return "subnormal doubles are flushed or read as zero";
    // (1 + 2^-27)(1 - 2^-27) is 1 - 2^-54, which rounds to 1: minus 1 leaves 0, unless the
    // product and the difference are fused into one rounding.
    volatile double above = 1 + 0x1p-27;
    volatile double below = 1 - 0x1p-27;
    volatile double one = 1;
    const double a = above, b = below, c = one;
    if (a * b - c != 0) return "multiply and add are fused into one rounding";
    // A double halfway between two singles goes to the even one.
    volatile double tie = 1 + 0x1p-24;
    if (static_cast<float>(tie) != 1.0f) return "doubles do not round to singles to nearest even";
    return nullptr;
}

}  // namespace rovenda
