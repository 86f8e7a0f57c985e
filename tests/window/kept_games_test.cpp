// What the window does to keep its games: every game played kept with no option, the
// oldest pruned but never the best; a recording on a full disk, told in the title at
// once and written when there is room again.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "tests/support/run_script.h"
#include "tests/support/small_disk.h"
#include "tests/window/window_run.h"

namespace rovenda {
namespace {

using namespace window_testing;
using Clock = std::chrono::steady_clock;

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fifty-one runs kept before: the oldest the best (a won game), the others with no game
// in them (whatever their names say). The window's run with no option is the 52nd: it is
// kept, replays to the game the window played, and prunes the oldest run that is neither
// the best nor one of the last 50.
TEST_F(WindowRun, AGamePlayedWithNoOptionIsKeptAndTheOldestButNotTheBestPruned) {
    const std::string games = kept("state") + "/rovenda/games";
    std::filesystem::create_directories(games);
    const std::string small = "rovenda-recording 1\ntime 12:00:07\nend 3\n";
    writeFile(games + "/2020-01-01-000000-6800.rec",
              readFile(data + "/../../data/won_game_again.rec"));
    for (int i = 1; i <= 50; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/2020-01-01-0000%02d-10.rec", i);
        writeFile(games + name, small);
    }
    auto run = start({"--mute", "--trace", file("game.trace")});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    // The run's file, named by its start while it is played.
    std::string live;
    const auto until = Clock::now() + 20s;
    while (live.empty() && Clock::now() < until) {
        for (const std::string& name : namesIn(games))
            if (name.rfind("2020-", 0) != 0) live = games + "/" + name;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(live.empty());
    EXPECT_TRUE(std::regex_match(std::filesystem::path(live).filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d-\d{6}\.rec)")))
        << live;
    playIntoFlight(
        [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(runTool(args, environment()), 0) << args[1];
        },
        id, live);
    std::this_thread::sleep_for(300ms);
    // Closed mid-game: nothing of it is lost.
#ifdef ROVENDA_X11_PROBE
    EXPECT_EQ(runTool({ROVENDA_X11_PROBE, "close", id}, environment()), 0);
#else
    run->signal(SIGTERM);
#endif
    ASSERT_EQ(statusOf(run->wait(30s)), 0) << errors();

    const std::vector<std::string> names = namesIn(games);
    EXPECT_EQ(names.size(), 51u);
    EXPECT_EQ(names.front(), "2020-01-01-000000-6800.rec");
    EXPECT_EQ(names[1], "2020-01-01-000002-10.rec");
    const std::string trace = readFile(file("game.trace"));
    const auto steps = testing::traceSteps(trace);
    ASSERT_FALSE(steps.empty()) << trace;
    const std::string score = std::to_string(static_cast<int>(steps.back().score));
    const std::string& ours = names.back();
    EXPECT_EQ(ours, std::filesystem::path(live).stem().string() + "-" + score + ".rec");
    EXPECT_EQ(headless(games + "/" + ours, "--trace", "replayed.trace"), trace);

    // --games lists them in the order they were written, the best marked.
    std::string listed;
    EXPECT_EQ(runTool({binary, "--games"}, {"XDG_STATE_HOME=" + kept("state")}, &listed), 0);
    const auto lines = testing::lines(listed);
    ASSERT_EQ(lines.size(), 51u) << listed;
    EXPECT_EQ(lines.front(),
              games +
                  "/2020-01-01-000000-6800.rec date=2020-01-01T00:00:00 "
                  "games=1 skill=1 score=6800 reads=3559 seconds=87.92 best=yes game=1 cut=no");
    EXPECT_NE(lines.back().find(" games=1 skill=5 score=" + score + " "), std::string::npos)
        << lines.back();
    EXPECT_NE(lines.back().find(" best=no"), std::string::npos) << lines.back();
}

TEST_F(WindowRun, AFullDiskIsToldInTheTitleAtOnceAndTheRecordingCatchesUp) {
    testing::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    disk.fill();
    const std::string recording = disk.file("game.rec");
    auto run = start({"--mute", "--record", recording, "--trace", file("game.trace")});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    // The recording's first line could not be written: the title says so from the first
    // frame on, while the game goes on.
    EXPECT_EQ(waitForTitle(id, "Rovenda - recording not saved: No space left on device", 10s),
              "Rovenda - recording not saved: No space left on device");
    EXPECT_EQ(readFile(recording), "");

    // Room again: the lines that waited are written, and the title is the game's again.
    disk.free();
    EXPECT_EQ(waitForTitle(id, "Rovenda", 10s), "Rovenda");
    EXPECT_EQ(readFile(recording).rfind("rovenda-recording 1\ntime ", 0), 0u);

    // The game played on: the keys, the skill, the serve, into flight; then the end.
    const auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(runTool(args, environment()), 0) << args[1];
    };
    xdo({"windowfocus", "--sync", id});
    xdo({"type", "--delay", "40", "dasn5"});
    xdo({"key", "Return"});
    xdo({"key", "s"});
    const auto until = Clock::now() + 60s;
    while (keysOf(readFile(recording)).size() < 7 && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(keysOf(readFile(recording)).size(), 7u) << readFile(recording);
    std::this_thread::sleep_for(300ms);
    run->signal(SIGTERM);
    ASSERT_EQ(statusOf(run->wait(30s)), 0) << errors();
    EXPECT_NE(errors().find(recording + ": recording not saved: No space left on device"),
              std::string::npos)
        << errors();
    // Nothing lost: it replays to the very game the window played.
    const std::string trace = readFile(file("game.trace"));
    EXPECT_NE(trace.find("\nlaunch 1 "), std::string::npos) << trace;
    EXPECT_EQ(headless(recording, "--trace", "replayed.trace"), trace);
}

}  // namespace
}  // namespace rovenda
