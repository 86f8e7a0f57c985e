/*
 * Plays the balls of one game in turn: each is launched, waits while the paddle can already move,
 * and after the serve key flies step by step until it is lost or the game is won.
 */
#include "game/phase.h"

#include "game/flight.h"
#include "game/paddle.h"
#include "game/playfield.h"
#include "game/sounds.h"
#include "services/input.h"

namespace rovenda {

void playGame(GameState& st, Machine& m, GameEvents& events) {
    enterGraphicsMode(m);
    buildPlayfield(st, m);
    st.score = 0;

    // Losing the fourth ball leaves ballNumber at 5; a win breaks out before the increment, so
    // gameEnded still sees the winning ball's number.
    for (st.ballNumber = 1; st.ballNumber <= 4;) {
        printStatusRow(st, m);
        launchBall(st, m);
        events.ballLaunched(st);
        do {
            pollPaddle(st, m);
        } while (!sameKey(st.lastKey, st.keys.keyServe));

        FlightOutcome outcome;
        do {
            outcome = flightStep(st, m);
            events.stepDone(st, outcome);
        } while (outcome == FlightOutcome::keepFlying);
        if (outcome == FlightOutcome::gameWon) break;

        ballLostSound(st, m);
        st.ballNumber = single(wide(st.ballNumber) + 1);  // whole numbers: exact
    }
    events.gameEnded(st);

    returnToText(m);
}

}  // namespace rovenda
