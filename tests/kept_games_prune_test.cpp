// The kept games' names, the keeping rule and the pruning of a folder by it: the last
// runs in the order they were written, the best that the recordings prove, and never a
// run that another window is writing.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kept_games.h"
#include "hosts/core/keeping.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"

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

// `--games` over the folders a player may have: the list, with the best and a game cut
// short marked and a damaged file told; and what it says when there is nothing to list,
// or no folder to look in.
TEST(KeptGames, TheListSaysWhatItFindsAndWhyNot) {
    TempDir dir;
    const std::string won =
        testing::readFile(std::string(ROVENDA_TEST_DATA) + "/won_game_again.rec");
    const std::string games = dir.file("full/rovenda/games");
    std::filesystem::create_directories(games);
    writeFile(games + "/2026-01-01-120000-6800.rec", won);
    // Cut short: the won game's lines up to its first serve, no end.
    writeFile(games + "/2026-01-01-130000.rec", won.substr(0, won.find("key 29 ")));
    writeFile(games + "/2026-01-01-140000-10.rec", "rovenda-recording 1\nkey 5 zz\nend 6\n");
    const std::string written[] = {"2026-01-01-120000-6800.rec", "2026-01-01-130000.rec",
                                   "2026-01-01-140000-10.rec"};
    for (int i = 0; i < 3; ++i) {
        const timespec times[2] = {{1'700'000'000 + i, 0}, {1'700'000'000 + i, 0}};
        ::utimensat(AT_FDCWD, (games + "/" + written[i]).c_str(), times, 0);
    }
    std::filesystem::create_directories(dir.file("file/rovenda"));
    writeFile(dir.file("file/rovenda/games"), "not a folder");
    const struct {
        const char* name;
        std::vector<std::string> environment;
        int status;
        std::vector<std::string> out;  // the start of each line
        std::string err;               // in the message
    } cases[] = {
        {"kept games",
         {"XDG_STATE_HOME=" + dir.file("full")},
         0,
         {games + "/" + written[0] +
              " date=2026-01-01T12:00:00 games=1 skill=1 score=6800 reads=3559 seconds=87.92 "
              "best=yes game=1 cut=no",
          games + "/" + written[1] + " date=2026-01-01T13:00:00 games=1 skill=1 ",
          games + "/" + written[2] + " date=2026-01-01T14:00:00 failed: line 2: "},
         ""},
        {"no game yet", {"XDG_STATE_HOME=" + dir.file("none")}, 0, {}, "no game kept yet (in "},
        {"games is a file", {"XDG_STATE_HOME=" + dir.file("file")}, 1, {}, "games: not a folder"},
        {"a relative HOME",
         {"XDG_STATE_HOME", "HOME=home"},
         1,
         {},
         "HOME is not an absolute path (home)"},
        {"a relative XDG_STATE_HOME and no HOME",
         {"XDG_STATE_HOME=state", "HOME"},
         1,
         {},
         "XDG_STATE_HOME is not an absolute path (state) and HOME is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ProcessOptions options;
        options.environment = c.environment;
        testing::RunningProcess process(ROVENDA_BINARY, {"--games"}, options);
        const auto run = process.wait(std::chrono::seconds(60));
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, c.status) << run->err;
        const auto lines = testing::lines(run->out);
        ASSERT_EQ(lines.size(), c.out.size()) << run->out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.out[i], 0), 0u) << lines[i];
        if (!c.out.empty()) {
            EXPECT_NE(lines[1].find(" cut=yes"), std::string::npos) << lines[1];
        }
        if (c.err.empty()) {
            EXPECT_EQ(run->err, "");
        } else {
            EXPECT_NE(run->err.find(c.err), std::string::npos) << run->err;
        }
    }
}

}  // namespace
}  // namespace rovenda
