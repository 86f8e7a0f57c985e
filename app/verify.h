#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/events.h"

namespace rovenda {

// What a replay of one recording proves: the recording (by its digest), the game it
// holds, and the screen it ends on.
struct VerifiedGame {
    std::string recordingDigest;  // SHA-256 of the file's bytes, as sha256sum gives it
    int games = 0;                // games started in the run (each restart begins one)
    // The last game started: its skill as typed into the game, its score, whether the
    // wall was cleared, and the balls launched in it.
    float skill = 0;
    float score = 0;
    bool won = false;
    int balls = 0;
    // The game of the run that ended with the highest score (the first of equals): a run
    // of several games is kept by it.
    float bestScore = 0;
    float bestSkill = 0;
    int bestGame = 0;       // which game of the run it is, from 1
    bool cutShort = false;  // the recording has no `end`: the game so far
    bool bestWon = false;
    int bestBalls = 0;
    std::uint64_t reads = 0;   // keyboard reads the run made
    double seconds = 0;        // its length at the window's pace
    std::string screenDigest;  // SHA-256 of the last screen's pixels (docs/recordings.md)
};

// Follows the games of a run from the game's events into `game` (games, the last game,
// the best game).
class GameTally final : public GameEvents {
public:
    explicit GameTally(VerifiedGame& game) : game_(game) {}
    void gameStarted(const GameState& st) override;
    void ballLaunched(const GameState&) override { ++game_.balls; }
    void stepDone(const GameState& st, FlightOutcome outcome) override;
    void gameEnded(const GameState& st) override;
    // The run ended: a game it cut short counts for the best as far as it got.
    void finish();

private:
    void count();

    VerifiedGame& game_;
    bool counted_ = false;  // a game was counted for the best
    bool ended_ = false;    // the last game started has ended
};

// Replays `path` headless. False, with the reason (the line of the recording where there
// is one) in `error`, when it does not replay to its end. `takeCutShort`: a recording with
// no `end` is the game so far, not a failure.
bool verifyRecording(const std::string& path, VerifiedGame& game, std::string& error,
                     bool takeCutShort = false);

// The line `--verify` prints for a recording: the file, then NAME=VALUE fields.
std::string verifiedLine(const std::string& path, const VerifiedGame& game);
std::string failedLine(const std::string& path, const std::string& error);

// A skill as the player typed it (the game keeps a tenth of it), and a score, as the
// lines show them.
std::string skillText(float skill);
std::string scoreText(float score);
// A file name as one word of a line: blanks, backslashes, control bytes and bytes above
// 126 as \xNN.
std::string pathWord(const std::string& path);

// `--verify FILE...`: one line each on `out`; 0 when every one replays to its end, else 1.
int verifyRecordings(const std::vector<std::string>& paths, std::FILE* out);

}  // namespace rovenda
