#include "game/flight.h"

#include <cmath>

#include "game/flight_terms.h"
#include "game/paddle.h"
#include "game/playfield.h"
#include "game/sounds.h"
#include "services/random.h"

namespace rovenda {

namespace {

Wide draw(Machine& m) { return wide(nextRandom(m)); }

bool inBrickBand(float row) { return row >= 0 && row <= 3; }

// On the notes at the right-hand sides: "one operation" means one operation on two
// singles, which double and the extended precision both round correctly to single (a
// first rounding to at least 2 x 24 + 2 bits cannot change the second); "exact" means
// every intermediate is exact in double, so both round the same exact value once. The
// reasoning for each is in docs/fidelity.md.

// Breaks the standing brick under the ball. True when that brick won the game.
bool hitBrick(GameState& st, Machine& m) {
    // One operation each; the score is a sum of whole numbers below 2^24.
    if (st.row <= 1) st.velY = single(wide(st.velY) * wide(st.boost));
    if (st.col != st.prevCol) st.velX = single(-wide(st.velX));
    if (st.row != st.prevRow) st.velY = single(-wide(st.velY));
    float& cell = st.bricks.at(st.row, st.col);
    st.score = single(wide(cell) + wide(st.score));
    brickHitSound(st, m);
    // The ball comes off while the cell is cleared, so its image stays whole.
    xorBall(st, m, st.prevX, st.prevY);
    eraseBrick(m, st.row, st.col);
    xorBall(st, m, st.prevX, st.prevY);
    cell = single(-wide(cell));
    if (st.score >= wallWorth) {
        printScore(st, m);
        winJingle(st, m);
        return true;
    }
    return false;
}

bool meetsPaddle(const GameState& st) {
    if (!(st.ballY >= st.paddleY && st.prevY <= st.paddleY)) return false;
    // Whole numbers, compared with singles: exact.
    const Wide from = wide(st.paddleLeft) - 2;
    const Wide to = wide(st.paddleRight) + 2;
    return (from < wide(st.ballX) && wide(st.ballX) < to) ||
           (from < wide(st.prevX) && wide(st.prevX) < to);
}

void returnFromPaddle(GameState& st, Machine& m) {
    // Exact: 168 <= ballY < 188, so 168 - ballY is exact and the sum rounds once.
    st.ballY = single((wide(st.paddleY) - wide(st.ballY)) + wide(st.paddleY));
    paddleSound(st, m);
    // Draws are multiples of 2^-24 below 1: r * 2 is exact, and r times a single has at
    // most 48 bits, so each floor sees the exact product.
    if (draw(m) * 2 <= wide(st.skill)) {
        st.col = single(floorOf(draw(m) * wide(columnSpread)));
        st.row = single(floorOf(draw(m) * wide(rowSpread)));
        float& cell = st.bricks.at(st.row, st.col);
        if (cell <= 0) {
            cell = single(-wide(cell));
            drawBrick(m, st.row, st.col);
            st.score = single(wide(st.score) - wide(cell));
        }
    }
    printScore(st, m);
    st.velY = single(-wide(st.velY));
    // The paddle ends are whole, so the numerator is exact (ballX >= 8 is a multiple of
    // 2^-20, |numerator| < 2^9: at most 29 bits); divided by -20, a quotient that is not
    // exact lies at least 2^-30 of its size away from every halfway point between
    // singles, far beyond the first rounding of either precision.
    st.hitOffset = single((wide(st.ballX) - (wide(st.paddleLeft) + wide(st.paddleRight)) / 2) /
                          (wide(st.paddleLeft) - wide(st.paddleRight)));
    // velY * hitOffset * skill * 5 + velX, and spin * skill + hitOffset * skill.
    st.velX = returnedVelX(st.velY, st.hitOffset, st.skill, st.velX);
    st.spin = returnedSpin(st.spin, st.skill, st.hitOffset);
}

}  // namespace

void launchBall(GameState& st, Machine& m) {
    // The first ball of a game replaces the disc the build left at (ballX, ballY); every
    // later one the image the lost ball left where its last step began.
    if (st.ballNumber == 1)
        xorBall(st, m, st.ballX, st.ballY);
    else
        xorBall(st, m, st.prevX, st.prevY);
    // Exact: a draw is a multiple of 2^-24 below 1, so r * 300 + 8, r * 6 - 3 and
    // -5 - r * 2 have at most 34 bits; the rest are one operation.
    st.ballX = single(draw(m) * (wide(fieldRight) - wide(fieldLeft)) + wide(fieldLeft));
    st.ballY = single(wide(fieldBottom) - 10);
    xorBall(st, m, st.ballX, st.ballY);
    st.velX = single(draw(m) * 6 - 3);
    st.velY = single(-5 - draw(m) * 2);
    st.spin = 0;
    st.boost = single(wide(st.skill) + 1);
}

FlightOutcome flightStep(GameState& st, Machine& m) {
    st.prevX = st.ballX;
    st.prevY = st.ballY;
    st.prevCol = st.col;
    st.prevRow = st.row;
    st.prevVelX = st.velX;
    st.prevVelY = st.velY;

    // prevVelX - spin * prevVelY * 0.05, and spin * prevVelX * 0.05 + prevVelY + gravity.
    st.velX = spunVelX(st.prevVelX, st.spin, st.prevVelY);
    st.velY = spunVelY(st.spin, st.prevVelX, st.prevVelY, st.gravity);
    // One operation.
    st.spin = single(wide(st.spin) * wide(spinDecay));

    if (st.velX > st.maxVelX) st.velX = st.maxVelX;
    if (st.velY > st.maxVelY) st.velY = st.maxVelY;
    if (st.velX < -st.maxVelX) st.velX = -st.maxVelX;
    if (st.velY < -st.maxVelY) st.velY = -st.maxVelY;

    // One operation each. Between steps the ball lies within the walls, 8 to 308 and 8 to
    // 188, and each velocity is within 10 of zero here: so the moved position is a multiple
    // of 2^-21 between -2 and 318 (a sum below 4 in size is exact).
    st.ballX = single(wide(st.ballX) + wide(st.velX));
    st.ballY = single(wide(st.ballY) + wide(st.velY));

    // Exact: the position minus a whole number is exact (at most 30 bits), dividing by 8
    // is exact, and a quotient by 15 that is not whole stays at least 2^-25 from the
    // nearest whole number: neither precision rounds it onto one, so the floors agree.
    st.col = single(floorOf((wide(st.ballX) - wide(fieldLeft)) / wide(brickWidth)));
    if (st.col > 19) st.col = 19;
    if (st.col < 0) st.col = 0;
    st.row = single(floorOf((wide(st.ballY) - wide(brickTop)) / wide(rowHeight)));

    if (inBrickBand(st.row) && st.bricks.at(st.row, st.col) > 0) {
        if (hitBrick(st, m)) return FlightOutcome::gameWon;
    }

    // The reflections are exact: the moved position is a multiple of 2^-21 within 10 of the
    // wall. The velocity terms are one operation each.
    if (st.ballX <= fieldLeft) {
        st.ballX = single((wide(fieldLeft) - wide(st.ballX)) + wide(fieldLeft));
        st.velX = single(-wide(st.velX));
        st.velY = single(wide(st.velY) + wide(st.spin));
        leftWallSound(st, m);
    }
    if (st.ballX >= fieldRight) {
        st.ballX = single((wide(fieldRight) - wide(st.ballX)) + wide(fieldRight));
        st.velX = single(-wide(st.velX));
        st.velY = single(wide(st.velY) - wide(st.spin));
        rightWallSound(st, m);
    }
    if (st.ballY <= fieldTop) {
        st.ballY = single((wide(fieldTop) - wide(st.ballY)) + wide(fieldTop));
        st.velY = single(-wide(st.velY));
        st.velX = single(wide(st.velX) - wide(st.spin));
        topWallSound(st, m);
    }
    if (st.ballY >= fieldBottom) return FlightOutcome::ballLost;
    if (meetsPaddle(st)) returnFromPaddle(st, m);

    xorBall(st, m, st.ballX, st.ballY);
    xorBall(st, m, st.prevX, st.prevY);
    pollPaddle(st, m);
    return FlightOutcome::keepFlying;
}

}  // namespace rovenda
