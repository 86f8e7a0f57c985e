#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rovenda::testing {

// The cursor keys as the keyboard buffer holds them: a zero byte, then the scan code.
inline const std::string cursorLeft("\0K", 2);
inline const std::string cursorRight("\0M", 2);

// A key line for a key string of one or two bytes ("a", or "\0K" for an extended key).
std::string keyAt(std::uint64_t read, const std::string& key);
std::string endAt(std::uint64_t read);

// The usual player: d right, a left, s serve, n noise, then `skill` and Enter, all typed
// before the first read. Each prompt then takes one read, so the serve wait of ball 1
// starts at read servePoll(skill).
std::string usualStart(const std::string& skill = "5");
std::uint64_t servePoll(const std::string& skill = "5");

// A game of four balls served and lost with the paddle left alone: the serve of ball n
// (1..4) waits before read serveRead(n), far enough apart that each ball is lost before
// the next serve arrives; by read questionRead() the replay question is waiting.
// `firstWait` is typed in the serve wait of ball 1 and must end with the serve key.
std::uint64_t serveRead(int ball);
std::uint64_t questionRead();
std::string wholeGame(const std::string& skill = "5", const std::string& firstWait = "s");

// The lines of `text`, without their line ends.
std::vector<std::string> lines(const std::string& text);

// The lines of a trace or sound log whose first word is `word`, each split into words.
std::vector<std::vector<std::string>> linesOf(const std::string& log, const std::string& word);

// The lines of a trace, field by field. The numbers are read back as the singles they
// were written from. A line of the kind asked for that does not hold its fields throws
// std::runtime_error naming it.
struct TraceGame {
    float skill = 0, maxVelX = 0, maxVelY = 0, gravity = 0;
};
struct TraceLaunch {
    int ball = 0;
    float x = 0, y = 0, velX = 0, velY = 0;
};
struct TraceStep {
    std::uint64_t n = 0;
    float x = 0, y = 0, velX = 0, velY = 0, spin = 0, score = 0, paddleLeft = 0;
    std::string outcome;  // "keep", "lost" or "won"
};
TraceGame parseTraceGame(const std::string& line);
TraceLaunch parseTraceLaunch(const std::string& line);
TraceStep parseTraceStep(const std::string& line);
std::vector<TraceGame> traceGames(const std::string& trace);
std::vector<TraceLaunch> traceLaunches(const std::string& trace);
std::vector<TraceStep> traceSteps(const std::string& trace);

}  // namespace rovenda::testing
