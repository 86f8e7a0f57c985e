#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rovenda::server {

// What a verification may spend: each recording is replayed in a child process of its
// own, held to these.
struct VerifyLimits {
    double cpuSeconds = 10;                                // processor time
    double wallSeconds = 20;                               // time on the clock, waiting included
    std::uint64_t memoryBytes = std::uint64_t{512} << 20;  // address space
    int running = 2;                                       // replays at once
    int waiting = 32;                                      // submissions queued behind them
};

// What the replay of one recording proved, or why it did not.
struct Verdict {
    enum class Outcome {
        verified,
        refused,    // the recording does not replay to its end: `reason` says why
        tooCostly,  // it ran past a limit and was ended
        busy,       // the queue was full: nothing was run
        failed,     // the verification itself broke
    };
    Outcome outcome = Outcome::failed;
    std::string reason;
    // When verified: the counted game (the best of the run) and the run.
    std::string sha256;
    int games = 0;
    std::string skill;
    double skillValue = 0;
    std::int64_t score = 0;
    bool won = false;
    int balls = 0;
    std::int64_t reads = 0;
    std::int64_t centiseconds = 0;
    std::string screen;
    // The time texts its time readings answered: the first, and whether all were the same.
    std::string firstTime;
    bool oneTime = true;
    double seconds = 0;  // how long the verification took on the clock
};

// Replays recordings in child processes, a few at a time, with a bounded queue.
class Verifier {
public:
    // `program` is run as `program --verify-child` with the recording as its standard
    // input; it prints one line of JSON.
    Verifier(std::string program, VerifyLimits limits);

    Verdict verify(const std::string& recording);

    int running() const;
    int waiting() const;
    const VerifyLimits& limits() const { return limits_; }

private:
    Verdict run(const std::string& recording) const;

    std::string program_;
    VerifyLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    int running_ = 0;
    int waiting_ = 0;
};

// The child's side: reads the recording from standard input, replays it as --verify
// does, and prints its verdict as one line of JSON. Returns the exit status.
int verifyChildMain();

}  // namespace rovenda::server
