// The kept games' names, the keeping rule and the pruning of a folder by it: the last
// runs in the order they were written, the best that the recordings prove, and never a
// run that another window is writing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kept_games.h"
#include "hosts/core/keeping.h"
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
        {"2026-13-45-999999.rec", false, "", 0},  // no such day or time
        {"2026-12-26-240000-10.rec", false, "", 0},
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

// The keeping rule on its own: runs by the order they were written, the best by the
// score proved, never a run still written elsewhere.
TEST(KeepingRule, KeepsTheLastRunsInTheOrderOfWritingAndTheBestBesides) {
    // Each run as "written score open": score -1 when its recording proves none.
    struct Run {
        std::int64_t written;
        long score;
        bool open;
    };
    const struct {
        const char* name;
        std::vector<Run> runs;
        std::size_t last;
        long best;  // the index of the best, -1 for none
        std::vector<std::size_t> removed;
    } cases[] = {
        {"nothing past the last", {{1, 10, false}, {2, 20, false}}, 2, 1, {}},
        {"the oldest go first, by writing, not by position",
         {{5, 10, false}, {1, 10, false}, {3, 10, false}, {4, 10, false}},
         2,
         1,
         {2}},
        // The best stays besides the last runs: three runs kept of four.
        {"the best besides the last",
         {{1, 90, false}, {2, 10, false}, {3, 10, false}, {4, 10, false}},
         2,
         0,
         {1}},
        {"the first written of equal bests",
         {{2, 50, false}, {1, 50, false}, {3, 10, false}},
         1,
         1,
         {0}},
        // A recording that proves nothing (empty, damaged, no game) is never the best, even
        // with the highest score in its name: here it is simply the oldest.
        {"a run proving no score is no best",
         {{1, -1, false}, {2, 10, false}, {3, 0, false}},
         1,
         1,
         {0}},
        {"no run proves a score", {{1, -1, false}, {2, -1, false}}, 1, -1, {0}},
        {"a run another program writes stays",
         {{1, -1, true}, {2, 10, false}, {3, 10, false}},
         1,
         1,
         {}},
        {"a score of 0 is a score", {{1, 0, false}, {2, -1, false}}, 0, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KeptRun> runs;
        for (const Run& r : c.runs) {
            KeptRun k;
            k.written = r.written;
            k.name = "run";
            if (r.score >= 0) k.score = r.score;
            k.open = r.open;
            runs.push_back(k);
        }
        const Keeping k = keepingOf(runs, c.last);
        EXPECT_EQ(k.best ? static_cast<long>(*k.best) : -1, c.best);
        EXPECT_EQ(k.removed, c.removed);
        ASSERT_EQ(k.order.size(), runs.size());
        for (std::size_t i = 1; i < k.order.size(); ++i)
            EXPECT_LE(runs[k.order[i - 1]].written, runs[k.order[i]].written);
    }
}

// The kept folder as a player's folder may be: an empty file named as the best, names
// dated far ahead, a run another window is writing. What stays is what the rule says of
// what the recordings prove, in the order the files were written.
TEST(KeptGames, PruningFollowsWhatTheRecordingsProveAndTheOrderOfWriting) {
    TempDir dir;
    const std::string won =
        testing::readFile(std::string(ROVENDA_TEST_DATA) + "/won_game_again.rec");
    const std::string noGame = "rovenda-recording 1\ntime 12:00:07\nend 3\n";
    std::vector<std::string> names;
    std::int64_t second = 1'700'000'000;
    const auto add = [&](const std::string& name, const std::string& text) {
        writeFile(dir.file(name), text);
        const timespec times[2] = {{second, 0}, {second, 0}};
        ::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0);
        ++second;
        names.push_back(name);
    };
    add("2025-01-01-000001-9999.rec", "");  // a full disk's empty file, named as the best
    add("2025-01-01-000002-6800.rec", won);
    add("2025-01-01-000003-10.rec", "rovenda-recording 1\nkey 5 zz\n");  // damaged
    for (int i = 0; i < 4; ++i) add(runName(i, "-0"), noGame);  // dated 2026: written later
    add("2099-01-01-000000-10.rec", noGame);                    // dated far ahead, written
    add("2024-01-01-000000.rec", noGame);                       // last: another window's
    // The last written is another window's, being written: it holds its lock.
    const int held = ::open(dir.file(names.back()).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    std::string error;
    pruneKeptGames(dir.path(), 3, error);
    EXPECT_EQ(error, "");
    // The last three written and the won game; the empty "9999" and the damaged one went.
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"2024-01-01-000000.rec", "2025-01-01-000002-6800.rec",
                                        runName(3, "-0"), "2099-01-01-000000-10.rec"}));
    // Not even a file past the last runs goes while another run writes it.
    pruneKeptGames(dir.path(), 0, error);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"2024-01-01-000000.rec", "2025-01-01-000002-6800.rec"}));
    ::close(held);
    pruneKeptGames(dir.path(), 0, error);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"2025-01-01-000002-6800.rec"});
}

// A run's file is made for it, held for it while it is written, and given to the owner of
// the folder when the administrator plays in another user's folder.
TEST(KeptGames, ARunsFileIsHeldWhileWrittenAndBelongsToTheFoldersOwner) {
    TempDir dir;
    const std::string home = dir.file("home");
    std::filesystem::create_directory(home);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
    }
    const std::string folder = home + "/.local/state/rovenda/games";
    std::FILE* file = nullptr;
    std::string error;
    const std::string path = startKeptGame(folder, 1'700'000'000, file, error);
    ASSERT_NE(file, nullptr) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        for (const std::string& made : {home + "/.local", home + "/.local/state", folder}) {
            ASSERT_EQ(::stat(made.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u) << made;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
        }
    }
    const int other = ::open(path.c_str(), O_RDONLY);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    std::fclose(file);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

}  // namespace
}  // namespace rovenda
