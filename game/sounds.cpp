#include "game/sounds.h"

#include <cmath>

#include "services/graphics.h"
#include "services/random.h"
#include "services/sound.h"

namespace rovenda {

// Exact: 0 or 1 times a whole number.
void playEffect(const GameState& st, Machine& m, int frequency, float baseLength) {
    tone(m, frequency, single(wide(st.noiseOn) * wide(baseLength)));
}

void brickHitSound(const GameState& st, Machine& m) { playEffect(st, m, 440, 2); }
void leftWallSound(const GameState& st, Machine& m) { playEffect(st, m, 600, 2); }
void rightWallSound(const GameState& st, Machine& m) { playEffect(st, m, 1200, 2); }
void topWallSound(const GameState& st, Machine& m) { playEffect(st, m, 880, 2); }
void paddleSound(const GameState& st, Machine& m) { playEffect(st, m, 300, 5); }

void ballLostSound(const GameState& st, Machine& m) {
    if (st.noiseOn == 1) tone(m, 200, 20);
}

void winJingle(const GameState&, Machine& m) {
    for (int k = 1; k <= 8; ++k) {
        const float r = nextRandom(m);
        // Halves go to even: palette 1 for every draw but an exact 0. Exact: a draw is a
        // multiple of 2^-24 below 1.
        const int palette = static_cast<int>(single(nearestOf(wide(r) + wide(0.5f))));
        colour(m, k, palette);
        playMusic(m, "mfaemb");
        // Each colour stays while its phrase sounds, so the player sees the win.
        waitForQueue(m);
    }
}

}  // namespace rovenda
