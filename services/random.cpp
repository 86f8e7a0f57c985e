#include "services/random.h"

#include <cstdint>
#include <cstring>

namespace rovenda {

float nextRandom(Machine& m) {
    m.randomState = (m.randomState * 16598013u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(m.randomState) / 16777216.0f;
}

void seedRandom(Machine& m, float v) {
    // memcpy rather than std::bit_cast, which not every standard library has yet.
    const double wide = v;
    std::uint64_t bits;
    std::memcpy(&bits, &wide, sizeof bits);
    const auto mixed = static_cast<std::uint32_t>(((bits >> 48) ^ (bits >> 32)) & 0xFFFF);
    m.randomState = (m.randomState & 0xFFu) | (mixed << 8);
}

}  // namespace rovenda
