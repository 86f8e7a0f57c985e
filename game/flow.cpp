/*
 * Sets up a game, plays it and asks about a replay. The chosen keys and the skill go into the
 * shared GameState before playGame runs, since the game phase reads its settings only from there.
 * GameEvents hears of the start once both are in place.
 */
#include "game/flow.h"

#include "game/phase.h"
#include "services/clock.h"
#include "services/input.h"
#include "services/program.h"
#include "services/random.h"
#include "services/sound.h"
#include "services/text.h"

namespace rovenda {

namespace {

std::string askKey(Machine& m, KeyChoice which, const char* prompt) {
    placeCursor(m, 12, 1);
    printText(m, prompt);
    return readChosenKey(m, which);
}

void chooseKeys(GameState& st, Machine& m) {
    KeyBindings& k = st.keys;
    for (;;) {
        k.keyRight = askKey(m, KeyChoice::right, "Choose a key to move the paddle right");
        k.keyLeft = askKey(m, KeyChoice::left, "Choose a key to move the paddle left ");
        // A clash at any question starts again from the first one: giving the left key again for
        // serve discards the right and left choices too.
        if (k.keyLeft == k.keyRight) continue;
        // The trailing blanks cover the rest of the longer prompt printed before at the same
        // place.
        k.keyServe = askKey(m, KeyChoice::serve, "Choose a key to serve                ");
        if (k.keyServe == k.keyRight || k.keyServe == k.keyLeft) continue;
        k.keyNoise = askKey(m, KeyChoice::sound, "Choose a key to turn noise on/off   ");
        if (k.keyNoise == k.keyRight || k.keyNoise == k.keyLeft || k.keyNoise == k.keyServe)
            continue;
        return;
    }
}

float askSkill(Machine& m) {
    for (;;) {
        placeCursor(m, 12, 1);
        const float entry = readNumber(m, "How good are you at this game (1-10)");
        // Both ends count and fractions pass: 1, 2.5 and 10 are returned, while 0.5 asks again.
        if (!(entry < 1) && !(entry > 10)) return entry;
    }
}

}  // namespace

void runGame(GameState& st, Machine& m, GameEvents& events) {
    seedRandom(m, numericValue(rightPart(timeText(m), 2)));
    playMusic(m, "mb");
    st.noiseOn = 0;
    // The playfield geometry is fixed (game/state.h).
    clearScreen(m);
    placeCursor(m, 7, 12);
    printText(m, "Welcome to Rovenda");
    placeCursor(m, 8, 12);
    printText(m, "Morvaine Version 1");

    chooseKeys(st, m);
    deriveParameters(st, askSkill(m));
    events.gameStarted(st);

    playGame(st, m, events);

    placeCursor(m, 12, 20);
    printText(m, "Do you want to play another game?");
    for (;;) {
        st.lastKey = readKey(m);
        // Only the lower-case letters match; "Y" just leads to another read.
        if (st.lastKey == "y") restartProgram(m);
        if (st.lastKey == "n") stopProgram(m);
    }
}

RunResult runRovenda(Machine& m, GameEvents& events) {
    return runProgram(m, [&m, &events] {
        GameState state{};
        runGame(state, m, events);
    });
}

}  // namespace rovenda
