#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rovenda {

// Which of the runs a player's games are kept from stay, the same wherever they are kept
// (the window's folder, the page's store): the last `keptRuns` runs in the order they
// were written, and besides them the best run, the one whose recording proves the highest
// score (the first written of equals). A run that proves no score (an empty or damaged
// recording, or one in which no game started) is never the best, and a run that another
// program is still writing is never removed.
inline constexpr std::size_t keptRuns = 50;

struct KeptRun {
    std::int64_t written = 0;   // when it was last written: the runs' order
    std::string name;           // the order of runs written at the same moment
    std::optional<long> score;  // its best game's score, as its recording proves it
    bool open = false;          // another run is writing it still
};

struct Keeping {
    std::vector<std::size_t> order;    // the runs (their indices), the first written first
    std::optional<std::size_t> best;   // the best run's index
    std::vector<std::size_t> removed;  // the runs to remove, the first written first
};

Keeping keepingOf(std::span<const KeptRun> runs, std::size_t last = keptRuns);

}  // namespace rovenda
