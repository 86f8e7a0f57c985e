#pragma once

#include "game/state.h"
#include "services/machine.h"

namespace rovenda {

// One tone of `frequency` for noiseOn x `baseLength` ticks: with the sound off, a
// zero-length request, which silences the speaker.
void playEffect(GameState& st, Machine& m, int frequency, float baseLength);
void brickHitSound(GameState& st, Machine& m);
void leftWallSound(GameState& st, Machine& m);
void rightWallSound(GameState& st, Machine& m);
void topWallSound(GameState& st, Machine& m);
void paddleSound(GameState& st, Machine& m);
// Sounds only while the sound is on; makes no request at all otherwise.
void ballLostSound(GameState& st, Machine& m);
// Eight background colours, each with its two-note phrase.
void winJingle(GameState& st, Machine& m);

}  // namespace rovenda
