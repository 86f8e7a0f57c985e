#pragma once

#include "game/state.h"
#include "services/machine.h"

namespace rovenda {

// The credit on the status row: exactly 21 characters.
inline constexpr const char* creditText = "(c) Morvaine Software";

// From the text screen of the set-up dialogue into the empty four-colour playing screen.
void enterGraphicsMode(Machine& m);
// Back to the cleared 80-column text screen.
void returnToText(Machine& m);
// The wall, the border, the ball and the paddle, drawn once per game; the two sprite
// images are captured from what it draws.
void buildPlayfield(GameState& st, Machine& m);
void drawBrick(Machine& m, float row, float col);
void eraseBrick(Machine& m, float row, float col);
// Sprites move by XOR: a second placement at the same spot removes the first.
void xorBall(const GameState& st, Machine& m, float x, float y);
void xorPaddle(const GameState& st, Machine& m, float left);
void printScore(const GameState& st, Machine& m);
void printStatusRow(const GameState& st, Machine& m);

}  // namespace rovenda
