#pragma once

#include <array>

namespace rovenda::testing {

// What a brick scores, by its row from the top, as the rules give it: written out here so
// that a fault in the game's own worth is seen by the tests that score bricks.
inline constexpr std::array<float, 4> brickWorthByRow = {10, 60, 110, 160};

inline float worthOfRow(int row) { return brickWorthByRow.at(static_cast<std::size_t>(row)); }

}  // namespace rovenda::testing
