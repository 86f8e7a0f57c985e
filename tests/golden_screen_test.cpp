/*
 * Replays recordings and compares digests of the resulting screen and trace with those stored in a
 * golden table. The second test checks the cutting itself, by read, by sound wait and by
 * shortening the recording's text, since a run that stopped elsewhere would give digests of
 * another moment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/golden.h"
#include "tests/support/process.h"

namespace rovenda {
namespace {

using testing::GoldenPoint;

const std::string dataDir = ROVENDA_TEST_DATA;

// What the player sees at each point of the golden table, and the game's state up to it.
TEST(GoldenScreens, EveryPointShowsWhatWasReviewed) {
    const std::string table = testing::readFile(dataDir + "/golden_screens.txt");
    ASSERT_FALSE(table.empty()) << "no golden table in " << dataDir;
    const std::vector<GoldenPoint> points = testing::readGoldenTable(table);
    // A table that parsed to few or no points would let the loop below pass having checked little.
    ASSERT_GE(points.size(), 20u);
    for (const GoldenPoint& p : points) {
        SCOPED_TRACE("golden_screens.txt line " + std::to_string(p.line) + ": " + p.recording +
                     " " + p.point + ", " + p.what);
        const testing::HeadlessRun run = testing::runToPoint(dataDir, p);
        EXPECT_EQ(testing::screenDigest(run.screen), p.screen) << "the screen differs";
        EXPECT_EQ(testing::textDigest(run.trace), p.trace) << "the trace differs";
    }
}

// A cut ends the run where it says and nowhere else.
TEST(GoldenScreens, ACutStopsBeforeItsReadOrItsWait) {
    const std::string recording = testing::readFile(dataDir + "/won_game_again.rec");
    ASSERT_FALSE(recording.empty());
    const testing::HeadlessRun full = testing::runRecording(recording);
    const testing::HeadlessRun atRead = testing::runRecording(recording, {.beforeRead = 29});
    EXPECT_EQ(atRead.reads, 29u);
    EXPECT_EQ(atRead.result.status, 0);
    // Cutting the recording's text at read 29 must end in the same state as stopping the run
    // there.
    const testing::HeadlessRun cutText =
        testing::runRecording(testing::cutRecording(recording, 29));
    EXPECT_EQ(cutText.reads, 29u);
    EXPECT_EQ(testing::screenDigest(cutText.screen), testing::screenDigest(atRead.screen));
    EXPECT_EQ(cutText.trace, atRead.trace);

    // With more than 8 waits in the full run, a stop at wait 3 comes early enough for the read
    // counts to differ.
    ASSERT_GT(full.soundWaits, 8);
    const testing::HeadlessRun atWait = testing::runRecording(recording, {.atSoundWait = 3});
    EXPECT_EQ(atWait.soundWaits, 3);
    EXPECT_LT(atWait.reads, full.reads);
}

}  // namespace
}  // namespace rovenda
