#include "tests/support/run_script.h"

#include <cstdio>
#include <sstream>

#include "tests/support/headless_run.h"

namespace rovenda::testing {

namespace {

// A flight of a ball left to fall lasts a few hundred steps at most, one read each.
constexpr std::uint64_t ballSpacing = 2000;

}  // namespace

std::string keyAt(std::uint64_t read, const std::string& key) {
    std::string line = "key " + std::to_string(read);
    char hex[4];
    for (unsigned char c : key) {
        std::snprintf(hex, sizeof hex, " %02x", c);
        line += hex;
    }
    return line + "\n";
}

std::string endAt(std::uint64_t read) { return "end " + std::to_string(read) + "\n"; }

std::string usualStart(const std::string& skill) { return typed("dasn" + skill + "\r"); }

std::uint64_t servePoll(const std::string& skill) { return 4 + skill.size() + 1; }

std::uint64_t serveRead(int ball) {
    return servePoll() + static_cast<std::uint64_t>(ball - 1) * ballSpacing;
}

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

}  // namespace rovenda::testing
