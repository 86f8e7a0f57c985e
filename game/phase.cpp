#include "game/phase.h"

#include "game/flight.h"
#include "game/paddle.h"
#include "game/playfield.h"
#include "game/sounds.h"

namespace rovenda {

namespace {

const char* outcomeName(FlightOutcome outcome) {
    switch (outcome) {
    case FlightOutcome::keepFlying: return "keep";
    case FlightOutcome::ballLost: return "lost";
    case FlightOutcome::gameWon: return "won";
    }
    return "keep";
}

}  // namespace

void playGame(GameState& st, Machine& m) {
    enterGraphicsMode(m);
    buildPlayfield(st, m);
    st.score = 0;

    for (st.ballNumber = 1; st.ballNumber <= 4;) {
        printStatusRow(st, m);
        launchBall(st, m);
        m.events.ballLaunched(st.ballNumber, st.ballX, st.ballY, st.velX, st.velY);
        do {
            pollPaddle(st, m);
        } while (st.lastKey != st.keys.keyServe);

        FlightOutcome outcome;
        do {
            outcome = flightStep(st, m);
            m.events.stepDone(st.ballX, st.ballY, st.velX, st.velY, st.spin, st.score,
                              st.paddleLeft, outcomeName(outcome));
        } while (outcome == FlightOutcome::keepFlying);
        if (outcome == FlightOutcome::gameWon) break;

        ballLostSound(st, m);
        st.ballNumber = single(wide(st.ballNumber) + 1);
    }

    returnToText(m);
}

}  // namespace rovenda
