#pragma once

#include "game/state.h"
#include "services/machine.h"

namespace rovenda {

// One tone of `frequency` for noiseOn x `baseLength` ticks: with the sound off, a
// zero-length request, which silences the speaker.
void playEffect(const GameState& st, Machine& m, int frequency, float baseLength);
void brickHitSound(const GameState& st, Machine& m);
void leftWallSound(const GameState& st, Machine& m);
void rightWallSound(const GameState& st, Machine& m);
void topWallSound(const GameState& st, Machine& m);
void paddleSound(const GameState& st, Machine& m);
// Sounds only while the sound is on; makes no request at all otherwise.
void ballLostSound(const GameState& st, Machine& m);
// Eight background colours, each with its two-note phrase.
void winJingle(const GameState& st, Machine& m);

}  // namespace rovenda
