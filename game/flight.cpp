#include "game/flight.h"

#include <cmath>

#include "game/paddle.h"
#include "game/playfield.h"
#include "game/sounds.h"
#include "services/random.h"

namespace rovenda {

namespace {

// The constants of the flight, as the nearest singles of their decimals.
constexpr float spinCoupling = 0.05f;
constexpr float spinDecay = 0.9999f;
constexpr float columnSpread = 19.99f;
constexpr float rowSpread = 3.99f;

Wide draw(Machine& m) { return wide(nextRandom(m)); }

bool inBrickBand(float row) { return row >= 0 && row <= 3; }

// Breaks the standing brick under the ball. True when that brick won the game.
bool hitBrick(GameState& st, Machine& m) {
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
    const Wide from = wide(st.paddleLeft) - 2;
    const Wide to = wide(st.paddleRight) + 2;
    return (from < wide(st.ballX) && wide(st.ballX) < to) ||
           (from < wide(st.prevX) && wide(st.prevX) < to);
}

void returnFromPaddle(GameState& st, Machine& m) {
    st.ballY = single((wide(st.paddleY) - wide(st.ballY)) + wide(st.paddleY));
    paddleSound(st, m);
    if (draw(m) * 2 <= wide(st.skill)) {
        st.col = single(std::floor(draw(m) * wide(columnSpread)));
        st.row = single(std::floor(draw(m) * wide(rowSpread)));
        float& cell = st.bricks.at(st.row, st.col);
        if (cell <= 0) {
            cell = single(-wide(cell));
            drawBrick(m, st.row, st.col);
            st.score = single(wide(st.score) - wide(cell));
        }
    }
    printScore(st, m);
    st.velY = single(-wide(st.velY));
    st.hitOffset = single((wide(st.ballX) - (wide(st.paddleLeft) + wide(st.paddleRight)) / 2) /
                          (wide(st.paddleLeft) - wide(st.paddleRight)));
    st.velX = single(wide(st.velY) * wide(st.hitOffset) * wide(st.skill) * 5 + wide(st.velX));
    st.spin = single(wide(st.spin) * wide(st.skill) + wide(st.hitOffset) * wide(st.skill));
}

}  // namespace

void launchBall(GameState& st, Machine& m) {
    // The first ball of a game replaces the disc the build left at (ballX, ballY); every
    // later one the image the lost ball left where its last step began.
    if (st.ballNumber == 1)
        xorBall(st, m, st.ballX, st.ballY);
    else
        xorBall(st, m, st.prevX, st.prevY);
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

    st.velX = single(wide(st.prevVelX) - wide(st.spin) * wide(st.prevVelY) * wide(spinCoupling));
    st.velY = single(wide(st.spin) * wide(st.prevVelX) * wide(spinCoupling) + wide(st.prevVelY) +
                     wide(st.gravity));
    st.spin = single(wide(st.spin) * wide(spinDecay));

    if (st.velX > st.maxVelX) st.velX = st.maxVelX;
    if (st.velY > st.maxVelY) st.velY = st.maxVelY;
    if (st.velX < -st.maxVelX) st.velX = -st.maxVelX;
    if (st.velY < -st.maxVelY) st.velY = -st.maxVelY;

    st.ballX = single(wide(st.ballX) + wide(st.velX));
    st.ballY = single(wide(st.ballY) + wide(st.velY));

    st.col = single(std::floor((wide(st.ballX) - wide(fieldLeft)) / wide(brickWidth)));
    if (st.col > 19) st.col = 19;
    if (st.col < 0) st.col = 0;
    st.row = single(std::floor((wide(st.ballY) - wide(brickTop)) / wide(rowHeight)));

    if (inBrickBand(st.row) && st.bricks.at(st.row, st.col) > 0) {
        if (hitBrick(st, m)) return FlightOutcome::gameWon;
    }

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
