#pragma once

#include "game/state.h"
#include "services/machine.h"

namespace rovenda {

// A new ball: the old image removed, the ball shown at a random place below the paddle
// line with a random upward velocity and no spin.
void launchBall(GameState& st, Machine& m);

// One step of the flight: spin and gravity, the speed limits, the move, a brick hit, the
// walls, the floor, the paddle, the redraw and the paddle poll.
FlightOutcome flightStep(GameState& st, Machine& m);

}  // namespace rovenda
