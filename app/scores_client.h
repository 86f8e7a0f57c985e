#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace rovenda {

// What --scores asks the server for.
struct ScoresQuery {
    std::optional<std::string> skill;
    std::optional<std::string> daily;  // a date, YYYY-MM-DD
    int limit = 100;
};

// Whether this build talks to a score server.
bool canReachScores();

// `--submit FILE... --server URL --name NAME`: one line each on `out` (the entry's rank
// and link, or the reason it was refused). 0 when every one was accepted, 1 when one was
// refused, 2 when the server could not be reached.
int submitRecordings(const std::vector<std::string>& paths, const std::string& server,
                     const std::string& name, std::FILE* out);

// `--scores --server URL`: the board, one line a row, best first. 0, or 2 when the
// server could not be reached or refused the query.
int printScores(const std::string& server, const ScoresQuery& query, std::FILE* out);

// A name or text from a server as one line of a terminal: control bytes as \xNN.
std::string terminalText(const std::string& text);

}  // namespace rovenda
