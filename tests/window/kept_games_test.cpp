// What the window does to keep its games: a recording on a full disk, told in the title
// at once and written when there is room again.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/support/small_disk.h"
#include "tests/window/window_run.h"

namespace rovenda {
namespace {

using namespace window_testing;
using Clock = std::chrono::steady_clock;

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
