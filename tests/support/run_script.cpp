/*
 * Writes the key lines of scripted games and reads back the traces and logs that runs leave. On
 * the writing side, usualStart, servePoll and serveRead agree on which keyboard read each ball is
 * served at, and wholeGame joins them into one script. On the reading side, the trace functions
 * pick the lines of one kind and parse each into a struct, throwing on a malformed line so that a
 * test fails there instead of comparing wrong numbers.
 */
#include "tests/support/run_script.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/headless_run.h"

namespace rovenda::testing {

namespace {

// A flight of a ball left to fall lasts a few hundred steps at most, one read each.
constexpr std::uint64_t ballSpacing = 2000;

// The words of a trace line of `kind` after its first, exactly `count` of them.
std::vector<std::string> fields(const std::string& line, const char* kind, std::size_t count) {
    std::istringstream in(line);
    std::string first;
    in >> first;
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (first != kind || words.size() != count)
        throw std::runtime_error(std::string("not a trace ") + kind + " line: " + line);
    return words;
}

// The whole word must be a number: strtof stops at the x of "1.5x", so `end` is not at the
// terminator and the line is refused.
float traceNumber(const std::string& word, const std::string& line) {
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != '\0')
        throw std::runtime_error("not a number in trace line: " + line);
    return v;
}

// The blank in the prefix keeps a longer word that merely starts with `kind` from matching. Other
// lines are skipped, but a matching line that is malformed throws from `parse`.
template <class T, class Parse>
std::vector<T> all(const std::string& trace, const char* kind, Parse parse) {
    std::vector<T> found;
    const std::string prefix = std::string(kind) + " ";
    for (const std::string& line : lines(trace))
        if (line.starts_with(prefix)) found.push_back(parse(line));
    return found;
}

}  // namespace

// A key may be several bytes: 0 and 0x48 before read 5 give "key 5 00 48".
std::string keyAt(std::uint64_t read, const std::string& key) {
    std::string line = "key " + std::to_string(read);
    char hex[4];
    // Unsigned, so that a byte from 0x80 up prints as two digits and fits `hex` with its blank and
    // terminator.
    for (unsigned char c : key) {
        std::snprintf(hex, sizeof hex, " %02x", c);
        line += hex;
    }
    return line + "\n";
}

std::string endAt(std::uint64_t read) { return "end " + std::to_string(read) + "\n"; }

std::string usualStart(const std::string& skill) { return typed("dasn" + skill + "\r"); }

// Counts the keys of usualStart, one read each: four letters, the skill and Enter. A one-character
// skill gives 6, the first read after them when counting from 0.
std::uint64_t servePoll(const std::string& skill) { return 4 + skill.size() + 1; }

// Balls count from 1: ball 1 is served at servePoll() and ball 3 comes 4000 reads later.
std::uint64_t serveRead(int ball) {
    return servePoll() + static_cast<std::uint64_t>(ball - 1) * ballSpacing;
}

// One spacing past the last serve wholeGame types, which is for ball 4.
std::uint64_t questionRead() { return serveRead(5); }

std::string wholeGame(const std::string& skill, const std::string& firstWait) {
    std::string lines = usualStart(skill) + typed(firstWait, servePoll(skill));
    for (int ball = 2; ball <= 4; ++ball) lines += keyAt(serveRead(ball), "s");
    return lines;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Unlike `fields`, keeps the first word in each result and accepts lines of any length.
std::vector<std::vector<std::string>> linesOf(const std::string& log, const std::string& word) {
    std::vector<std::vector<std::string>> found;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> split;
        for (std::string w; words >> w;) split.push_back(w);
        if (!split.empty() && split[0] == word) found.push_back(split);
    }
    return found;
}

TraceGame parseTraceGame(const std::string& line) {
    const auto w = fields(line, "game", 4);
    return {traceNumber(w[0], line), traceNumber(w[1], line), traceNumber(w[2], line),
            traceNumber(w[3], line)};
}

TraceLaunch parseTraceLaunch(const std::string& line) {
    const auto w = fields(line, "launch", 5);
    return {static_cast<int>(traceNumber(w[0], line)), traceNumber(w[1], line),
            traceNumber(w[2], line), traceNumber(w[3], line), traceNumber(w[4], line)};
}

TraceStep parseTraceStep(const std::string& line) {
    const auto w = fields(line, "step", 9);
    TraceStep step;
    // Read as an integer because a float is exact for every whole number only up to 16777216.
    step.n = std::stoull(w[0]);
    step.x = traceNumber(w[1], line);
    step.y = traceNumber(w[2], line);
    step.velX = traceNumber(w[3], line);
    step.velY = traceNumber(w[4], line);
    step.spin = traceNumber(w[5], line);
    step.score = traceNumber(w[6], line);
    step.paddleLeft = traceNumber(w[7], line);
    step.outcome = w[8];
    // A word outside these three is refused here, so callers can compare outcomes without a case
    // for unknown ones.
    if (step.outcome != "keep" && step.outcome != "lost" && step.outcome != "won")
        throw std::runtime_error("no outcome in trace line: " + line);
    return step;
}

std::vector<TraceGame> traceGames(const std::string& trace) {
    return all<TraceGame>(trace, "game", parseTraceGame);
}
std::vector<TraceLaunch> traceLaunches(const std::string& trace) {
    return all<TraceLaunch>(trace, "launch", parseTraceLaunch);
}
std::vector<TraceStep> traceSteps(const std::string& trace) {
    return all<TraceStep>(trace, "step", parseTraceStep);
}

}  // namespace rovenda::testing
