#pragma once

#include "game/state.h"
#include "services/machine.h"

namespace rovenda {

// The program's main routine: the title, the key choice, the skill, the game phase and
// the replay question. It ends only through the restart or the stop service.
void runGame(GameState& st, Machine& m);

}  // namespace rovenda
