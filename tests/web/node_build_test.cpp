// The program built for node (the web build) against the native one: the same
// recordings replayed headless by both must give the same outputs, byte for byte, and
// the same exit status and messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bot.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using testing::BotOptions;
using testing::ProcessResult;
using testing::TempDir;

const std::vector<std::string> compared = {"--trace", "--sound-log", "--screen-text", "--record"};

struct Outputs {
    ProcessResult process;
    std::vector<std::string> files;
};

// Replays dir/in.rec, the outputs named with `tag`.
Outputs replay(const TempDir& dir, const std::string& tag, const std::string& program,
               const std::vector<std::string>& prefix) {
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {"--headless", "--replay", dir.file("in.rec")});
    for (const std::string& option : compared) {
        args.push_back(option);
        args.push_back(dir.file(tag + testing::outputName(option)));
    }
    Outputs out{testing::runProcess(program, args), {}};
    for (const std::string& option : compared)
        out.files.push_back(testing::readFile(dir.file(tag + testing::outputName(option))));
    return out;
}

// Replays `recording` with both builds and expects the same from each.
void expectSameRuns(const std::string& recording, int status = 0) {
    TempDir dir;
    testing::writeFile(dir.file("in.rec"), recording);
    const Outputs native = replay(dir, "native-", ROVENDA_BINARY, {});
    const Outputs web =
        replay(dir, "web-", ROVENDA_NODE, {"--no-experimental-fetch", ROVENDA_NODE_PROGRAM});
    ASSERT_EQ(native.process.status, status) << native.process.err;
    EXPECT_EQ(web.process.status, native.process.status) << web.process.err;
    EXPECT_EQ(web.process.err, native.process.err);
    for (std::size_t i = 0; i < compared.size(); ++i) {
        // Compared whole: a difference of one bit in a single shows in its digits.
        EXPECT_TRUE(web.files[i] == native.files[i])
            << compared[i] << " differs: " << web.files[i].size() << " bytes from node, "
            << native.files[i].size() << " native";
    }
}

std::string fixture(const std::string& path) {
    std::string text = testing::readFile(std::string(ROVENDA_SOURCE_DIR) + "/" + path);
    EXPECT_FALSE(text.empty()) << path;
    return text;
}

TEST(NodeBuild, WholeRunFixturesGiveTheNativeOutputs) {
    for (const char* path : {"tests/data/won_game_again.rec", "tests/window/data/first_bricks.rec",
                             "tests/window/data/serve_wait.rec", "docs/demo.rec"}) {
        SCOPED_TRACE(path);
        expectSameRuns(fixture(path));
    }
}

TEST(NodeBuild, LongBotRunsOverAllSkillsGiveTheNativeOutputs) {
    // Six games with the sound on, balls won and lost, bricks rebuilt.
    const std::string longRun = testing::playBotGame(testing::longRunOverAllSkills());
    ASSERT_GT(testing::linesOf(longRun, "key").size(), 100u);
    expectSameRuns(longRun);

    // High skills only: fast balls and many rebuilt bricks.
    BotOptions hard;
    hard.skills = {"10", "9.5", "8.25"};
    hard.games = 3;
    hard.giveUpAfter = 900;
    hard.soundOn = true;
    expectSameRuns(testing::playBotGame(hard));
}

TEST(NodeBuild, RefusesWhatTheNativeBuildRefuses) {
    // A broken recording, and one whose clock readings run out.
    expectSameRuns("rovenda-recording 1\nkey 5 zz\nend 9\n", 2);
    expectSameRuns("rovenda-recording 1\nend 100\n", 2);
}

}  // namespace
}  // namespace rovenda
