#pragma once

#include "game/state.h"
#include "services/machine.h"

namespace rovenda {

// Takes every waiting paddle key, toggles the sound on the noise key, keeps the paddle on
// the playfield and redraws it once if it moved. The key that ended the drain is left in
// `lastKey`.
void pollPaddle(GameState& st, Machine& m);

}  // namespace rovenda
