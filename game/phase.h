#pragma once

#include "game/events.h"
#include "game/state.h"
#include "services/machine.h"

namespace rovenda {

// The game phase: the playfield, up to four balls, and back to the 80-column text screen.
void playGame(GameState& st, Machine& m, GameEvents& events);

}  // namespace rovenda
