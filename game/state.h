#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "game/arithmetic_checks.h"
#include "game/extended.h"

namespace rovenda {

// Every number the game keeps is a single. Each right-hand side is worked out in
// extended precision (64-bit significand, rounded to nearest after each operation) from
// the stored singles and rounded once, when it is stored:
//     st.velY = single(wide(st.velY) * wide(st.boost));
// `Wide` is double: for every right-hand side of the game but four, double gives the very
// single that the extended precision gives, and the comment at each says why (the whole
// reasoning is in docs/fidelity.md). The four that need more, the spin coupling of the
// flight and the velocity and spin of the paddle return, are in game/flight_terms.h.
//
// Two builds for the comparisons in the tests: ROVENDA_WIDE_EXTENDED works every
// right-hand side in the integer-only Extended type, the rule to the letter;
// ROVENDA_WIDE_LONG_DOUBLE works them in the x87 80-bit `long double`, where that is the
// compiler's `long double`.
#if defined(ROVENDA_WIDE_EXTENDED)
using Wide = Extended;
inline Wide wide(float v) { return extended(v); }
inline float single(Wide v) { return toSingle(v); }
inline Wide floorOf(Wide v) { return floor(v); }
inline Wide nearestOf(Wide v) { return nearestWhole(v); }
#elif defined(ROVENDA_WIDE_LONG_DOUBLE)
static_assert(std::numeric_limits<long double>::digits == 64,
              "ROVENDA_WIDE_LONG_DOUBLE needs the x87 80-bit long double");
using Wide = long double;
constexpr Wide wide(float v) { return static_cast<Wide>(v); }
constexpr float single(Wide v) { return static_cast<float>(v); }
inline Wide floorOf(Wide v) { return std::floor(v); }
inline Wide nearestOf(Wide v) { return std::nearbyint(v); }
#else
using Wide = double;
constexpr Wide wide(float v) { return static_cast<Wide>(v); }
constexpr float single(Wide v) { return static_cast<float>(v); }
inline Wide floorOf(Wide v) { return std::floor(v); }
inline Wide nearestOf(Wide v) { return std::nearbyint(v); }
#endif

// The playfield, in pixels of the 320 x 200 screen.
inline constexpr float fieldTop = 8;
inline constexpr float fieldBottom = 188;
inline constexpr float fieldLeft = 8;
inline constexpr float fieldRight = 308;
inline constexpr float rowHeight = 8;
inline constexpr float brickWidth = 15;   // (fieldRight - fieldLeft) / 20
inline constexpr float brickTop = 40;     // rowHeight * 4 + fieldTop
inline constexpr float paddleLine = 168;  // fieldBottom - 20

// The flight: how the spin decays each step (its coupling is in game/flight_terms.h), and
// the spreads of a rebuilt brick's column and row. The nearest singles of these decimals.
inline constexpr float spinDecay = 0.9999f;
inline constexpr float columnSpread = 19.99f;
inline constexpr float rowSpread = 3.99f;

// The paddle: its length, its step per key, and the range of its left end.
inline constexpr float paddleSpan = 20;
inline constexpr float paddleStep = 5;
inline constexpr float lowestPaddleLeft = fieldLeft;
inline constexpr float highestPaddleLeft = fieldRight - paddleSpan;

inline constexpr int brickRows = 4;
inline constexpr int brickColumns = 20;
// The worth of the whole wall: the score that wins.
inline constexpr float wallWorth = 6800;

// The brick wall: +worth while a brick stands, -worth once it is broken. Row r is worth
// r * 50 + 10.
struct BrickGrid {
    std::array<std::array<float, brickColumns>, brickRows> cells{};

    float& at(float row, float col) {
        return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    }
};

// The four chosen key strings, pairwise different.
struct KeyBindings {
    std::string keyRight;
    std::string keyLeft;
    std::string keyServe;
    std::string keyNoise;
};

// What the game reports after one flight step.
enum class FlightOutcome { keepFlying, ballLost, gameWon };

// The one record of the game. A restart starts from a fresh one.
struct GameState {
    KeyBindings keys;
    float skill = 0;
    float maxVelX = 0;
    float maxVelY = 0;
    float gravity = 0;
    float boost = 0;
    float noiseOn = 0;

    float score = 0;
    float ballNumber = 0;
    float ballX = 0;
    float ballY = 0;
    float velX = 0;
    float velY = 0;
    float spin = 0;
    float row = 0;
    float col = 0;
    float prevX = 0;
    float prevY = 0;
    float prevRow = 0;
    float prevCol = 0;
    float prevVelX = 0;
    float prevVelY = 0;
    float hitOffset = 0;
    float paddleLeft = 0;
    float paddleRight = 0;
    float paddleY = 0;
    float prevPaddleLeft = 0;
    std::string lastKey;

    BrickGrid bricks;
    // The sprite images in their stored form, in the room the game keeps for them.
    std::array<std::uint8_t, 60> ballImage{};
    std::array<std::uint8_t, 40> paddleImage{};
};

// The values that follow from the skill entry, set in order, each rounded on store.
void deriveParameters(GameState& st, float entry);

// The worth of a brick in `row`.
constexpr float brickWorth(int row) { return static_cast<float>(row * 50 + 10); }

}  // namespace rovenda
