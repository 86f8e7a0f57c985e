// The kept games' names and their pruning: the last runs kept, the best always, ties and
// runs still being played (or killed) taken as a player would expect.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/kept_games.h"
#include "tests/support/process.h"

namespace rovenda {
namespace {

using testing::TempDir;
using testing::writeFile;

std::string runName(int minute, const std::string& tail) {
    char name[64];
    std::snprintf(name, sizeof name, "2026-01-01-12%02d00%s.rec", minute, tail.c_str());
    return name;
}

TEST(KeptGames, NamesReadBack) {
    const struct {
        std::string name;
        bool kept;
        std::string start;
        long score;  // -1: still played
    } cases[] = {
        {"2026-12-26-093512.rec", true, "2026-12-26-093512", -1},
        {"2026-12-26-093512-6800.rec", true, "2026-12-26-093512", 6800},
        {"2026-12-26-093512b-0.rec", true, "2026-12-26-093512b", 0},
        {"2026-12-26-093512-.rec", false, "", 0},
        {"2026-12-26-09351-10.rec", false, "", 0},
        {"2026-12-26-093512-10.txt", false, "", 0},
        {"notes.rec", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = parseKeptName(c.name);
        ASSERT_EQ(name.has_value(), c.kept);
        if (!name) continue;
        EXPECT_EQ(name->start, c.start);
        EXPECT_EQ(name->score.value_or(-1), c.score);
    }
}

// 52 runs, to be pruned to 50: the two oldest that are not the best go. Of two runs with
// the best score the older is the best; a run with no score in its name (still played,
// or its program killed) is pruned by its age like any other; other files stay.
TEST(KeptGames, PruningKeepsTheLastRunsAndTheBest) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 52; ++i) {
        const std::string tail = i == 1 || i == 2 ? "-6800" : i == 3 ? "" : "-10";
        names.push_back(runName(i, tail));
        writeFile(dir.file(names.back()), "rovenda-recording 1\nend 0\n");
    }
    writeFile(dir.file("notes.txt"), "mine");
    std::string error;
    pruneKeptGames(dir.path(), 50, error);
    EXPECT_EQ(error, "");
    std::vector<std::string> expected = {names[1]};
    expected.insert(expected.end(), names.begin() + 3, names.end());
    expected.push_back("notes.txt");
    EXPECT_EQ(dir.entries(), expected);

    // The next run prunes the oldest that is not the best: the run still unnamed.
    writeFile(dir.file(runName(59, "-20")), "rovenda-recording 1\nend 0\n");
    pruneKeptGames(dir.path(), 50, error);
    const auto left = dir.entries();
    EXPECT_EQ(left.size(), 51u);  // with notes.txt
    EXPECT_EQ(left[0], names[1]);
    EXPECT_EQ(left[1], names[4]);
}

}  // namespace
}  // namespace rovenda
