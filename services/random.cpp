/*
 * Advances a 24-bit linear congruential generator held in the machine, so the numbers follow from
 * seed and draw count.
 */
#include "services/random.h"

#include <cstdint>

#include "services/bits.h"

namespace rovenda {

float nextRandom(Machine& m) {
    m.randomState = (m.randomState * 16598013u + 12820163u) & 0xFFFFFFu;
    // The state has 24 bits, so the float is exact and below 1.
    return static_cast<float>(m.randomState) / 16777216.0f;
}

void seedRandom(Machine& m, float v) {
    const auto bits = bitCast<std::uint64_t>(static_cast<double>(v));
    const auto mixed = static_cast<std::uint32_t>(((bits >> 48) ^ (bits >> 32)) & 0xFFFF);
    m.randomState = (m.randomState & 0xFFu) | (mixed << 8);
}

}  // namespace rovenda
