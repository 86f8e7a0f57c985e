#pragma once

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "hosts/core/keeping.h"

namespace rovenda {

// The games the window keeps: the recording of every run it plays, in
// $XDG_STATE_HOME/rovenda/games (~/.local/state without it), named by the run's start and
// its score: "2026-12-26-093512.rec" while it is played (a letter after the seconds when
// another run started in the same second), "2026-12-26-093512-6800.rec" once it ended,
// the score of its best game. Which stay is the keeping rule's (hosts/core/keeping.h):
// the last runs in the order they were written, and the best that the recordings prove.

// The folder; empty when neither XDG_STATE_HOME nor HOME says where it is.
std::string keptGamesFolder();

// A kept game's name read back: its start ("2026-12-26-093512", a letter perhaps after
// it) and its score once it ended.
struct KeptName {
    std::string start;
    std::optional<long> score;
};
std::optional<KeptName> parseKeptName(const std::string& fileName);

// The kept games in `folder`, by name; the paths.
std::vector<std::string> keptGames(const std::string& folder);

// Makes the file of a run started at `now` (its folder too): its path, and the file open
// to write in `file`; empty, with the reason in `error`, when it cannot be made.
std::string startKeptGame(const std::string& folder, std::time_t now, std::FILE*& file,
                          std::string& error);

// The run ended with `score` as its best game's: its file takes the score into its name
// (the new path). A run in which no game started is no game: its file is removed (empty
// path returned).
std::string nameKeptGame(const std::string& path, std::optional<float> score, std::string& error);

// Removes the runs the keeping rule lets go: all but the last `keep` and the best, never
// one that another run is writing.
void pruneKeptGames(const std::string& folder, std::size_t keep, std::string& error);

// `--games`: a line for each kept game, in the order they were written; 0, or 1 when
// the folder cannot be read.
int listKeptGames(std::FILE* out);

}  // namespace rovenda
