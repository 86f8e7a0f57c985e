/*
 * Adds up the steps of all the paddle keys it drains before limiting the sum, so a burst of keys
 * costs one redraw.
 */
#include "game/paddle.h"

#include "game/playfield.h"
#include "services/input.h"

namespace rovenda {

// The paddle's places and the sound switch are whole numbers: every sum here is exact.
void pollPaddle(GameState& st, Machine& m) {
    st.prevPaddleLeft = st.paddleLeft;
    for (;;) {
        readKey(m, st.lastKey);
        // Flips 0 and 1. The noise key is neither paddle key, so it falls through to the break,
        // and keys behind it wait for the next call.
        if (sameKey(st.lastKey, st.keys.keyNoise)) st.noiseOn = single(1 - wide(st.noiseOn));
        if (sameKey(st.lastKey, st.keys.keyLeft)) {
            st.paddleLeft = single(wide(st.paddleLeft) - wide(paddleStep));
            continue;
        }
        if (sameKey(st.lastKey, st.keys.keyRight)) {
            st.paddleLeft = single(wide(st.paddleLeft) + wide(paddleStep));
            continue;
        }
        break;
    }
    // Two left steps from 10 give 0, which is held to 8.
    if (st.paddleLeft < lowestPaddleLeft) st.paddleLeft = lowestPaddleLeft;
    if (st.paddleLeft > highestPaddleLeft) st.paddleLeft = highestPaddleLeft;
    if (st.paddleLeft == st.prevPaddleLeft) return;
    st.paddleRight = single(wide(st.paddleLeft) + wide(paddleSpan));
    xorPaddle(st, m, st.prevPaddleLeft);
    xorPaddle(st, m, st.paddleLeft);
}

}  // namespace rovenda
