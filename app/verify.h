#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
    std::uint64_t reads = 0;   // keyboard reads the run made
    double seconds = 0;        // its length at the window's pace
    std::string screenDigest;  // SHA-256 of the last screen's pixels (docs/recordings.md)
};

// Replays `path` headless. False, with the reason (the line of the recording where there
// is one) in `error`, when it does not replay to its end.
bool verifyRecording(const std::string& path, VerifiedGame& game, std::string& error);

// The line `--verify` prints for a recording: the file, then NAME=VALUE fields.
std::string verifiedLine(const std::string& path, const VerifiedGame& game);
std::string failedLine(const std::string& path, const std::string& error);

// `--verify FILE...`: one line each on `out`; 0 when every one replays to its end, else 1.
int verifyRecordings(const std::vector<std::string>& paths, std::FILE* out);

}  // namespace rovenda
