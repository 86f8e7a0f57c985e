#pragma once

#include "game/events.h"
#include "game/state.h"
#include "services/machine.h"
#include "services/program.h"

namespace rovenda {

// The program's main routine: the title, the key choice, the skill, the game phase and
// the replay question. It ends only through the restart or the stop service.
void runGame(GameState& st, Machine& m, GameEvents& events);

// The program on a machine, from its first step until it ends: each restart begins again
// with a fresh state.
RunResult runRovenda(Machine& m, GameEvents& events);

}  // namespace rovenda
