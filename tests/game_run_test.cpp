#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/headless_run.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using testing::endAt;
using testing::linesOf;
using testing::questionRead;
using testing::recordingOf;
using testing::typed;
using testing::wholeGame;

// A seed whose four falling balls meet both side walls, bricks and the standing paddle.
const std::string seedTime = "12:00:20";
const std::string question = "Do you want to play another game?";

// The effect tones and the length each has with the noise on.
const std::map<int, std::string> effectLength = {
    {440, "2"}, {600, "2"}, {1200, "2"}, {880, "2"}, {300, "5"}};

struct Tone {
    std::uint64_t read;
    int frequency;
    std::string length;
    bool operator==(const Tone&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tone& t) {
    return out << "tone " << t.read << " " << t.frequency << " " << t.length;
}

std::vector<Tone> tones(const std::string& soundLog) {
    std::vector<Tone> found;
    for (const auto& t : linesOf(soundLog, "tone"))
        found.push_back({std::stoull(t[1]), std::stoi(t[2]), t[3]});
    return found;
}

// A whole game of four lost balls, with the sound off and with the noise key pressed
// in the first serve wait; each is run when a test first asks for it.
const testing::HeadlessRun& silent() {
    static const testing::HeadlessRun run =
        testing::runRecording(recordingOf(seedTime, wholeGame() + endAt(questionRead() + 5)));
    return run;
}
const testing::HeadlessRun& noisy() {
    static const testing::HeadlessRun run = testing::runRecording(
        recordingOf(seedTime, wholeGame("5", "ns") + endAt(questionRead() + 5)));
    return run;
}

TEST(WholeGame, FourBallsFallAndTheReplayQuestionFollows) {
    const testing::HeadlessRun& r = silent();
    ASSERT_EQ(r.result.status, 0);

    // Each ball: its launch, then its steps, the last of them losing it.
    std::vector<std::pair<std::string, std::string>> course;  // launch number, or step outcome
    for (const auto& launch : testing::traceLaunches(r.trace)) EXPECT_EQ(launch.y, 178);
    for (const std::string& line : testing::lines(r.trace)) {
        if (line.starts_with("launch ")) {
            course.emplace_back("launch", std::to_string(testing::parseTraceLaunch(line).ball));
        } else if (line.starts_with("step ")) {
            const testing::TraceStep step = testing::parseTraceStep(line);
            EXPECT_EQ(step.paddleLeft, 150) << "the paddle moved";
            // A run of keeps counts once.
            if (course.empty() || course.back().first != "step" || step.outcome != "keep")
                course.emplace_back("step", step.outcome);
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"launch", "1"},  {"step", "keep"}, {"step", "lost"}, {"launch", "2"},
        {"step", "keep"}, {"step", "lost"}, {"launch", "3"},  {"step", "keep"},
        {"step", "lost"}, {"launch", "4"},  {"step", "keep"}, {"step", "lost"},
    };
    EXPECT_EQ(course, expected);

    // No status row, no ball 5: the cleared 80-column screen asks the question.
    EXPECT_EQ(r.screen.mode(), DisplayMode::text80);
    for (int row = 1; row <= 25; ++row) {
        const std::string want = row == 12 ? std::string(19, ' ') + question : "";
        std::string got = testing::textRow(r.screenText, row);
        got.erase(got.find_last_not_of(' ') + 1);
        EXPECT_EQ(got, want) << "row " << row;
    }
}

TEST(WholeGame, WithTheSoundOffEveryEffectIsAZeroLengthTone) {
    const auto heard = tones(silent().soundLog);
    std::set<int> kinds;
    for (const Tone& t : heard) {
        EXPECT_TRUE(effectLength.count(t.frequency)) << t.frequency << " at read " << t.read;
        EXPECT_EQ(t.length, "0") << t.frequency << " at read " << t.read;
        kinds.insert(t.frequency);
    }
    // The seed was picked for this: brick, both side walls and the paddle.
    EXPECT_EQ(kinds, (std::set<int>{300, 440, 600, 1200}));
}

TEST(WholeGame, TheNoiseKeyGivesTheEffectsTheirLengthsAndTheLostBallItsTone) {
    // The noise changes nothing of the game's course.
    EXPECT_EQ(noisy().trace, silent().trace);

    std::vector<Tone> effects;
    std::vector<Tone> lost;
    for (const Tone& t : tones(noisy().soundLog)) {
        if (t.frequency == 200) {
            lost.push_back(t);
            continue;
        }
        ASSERT_TRUE(effectLength.count(t.frequency)) << t.frequency;
        EXPECT_EQ(t.length, effectLength.at(t.frequency)) << t.frequency << " at read " << t.read;
        effects.push_back({t.read, t.frequency, "0"});
    }
    // The same requests as with the sound off; those of ball 1 one read later, as the
    // noise key took a poll of its own before the serve.
    std::vector<Tone> shifted = tones(silent().soundLog);
    for (Tone& t : shifted)
        if (t.read < testing::serveRead(2)) ++t.read;
    EXPECT_EQ(effects, shifted);
    ASSERT_EQ(lost.size(), 4u);
    for (const Tone& t : lost) EXPECT_EQ(t.length, "20");
}

// Pressed twice, the noise key turns the sound on and back off: every effect a zero-length
// tone, as with the sound never on, and no lost-ball tone.
TEST(WholeGame, TheNoiseKeyPressedAgainTurnsTheSoundBackOff) {
    const auto r = testing::runRecording(
        recordingOf(seedTime, wholeGame("5", "nns") + endAt(questionRead() + 5)));
    ASSERT_EQ(r.result.status, 0);
    EXPECT_EQ(r.trace, silent().trace);
    // Each press took a poll of its own before the serve of ball 1.
    std::vector<Tone> expected = tones(silent().soundLog);
    for (Tone& t : expected)
        if (t.read < testing::serveRead(2)) t.read += 2;
    EXPECT_EQ(tones(r.soundLog), expected);
}

TEST(Restart, StartsTheNextGameWithTheSoundOff) {
    const std::uint64_t q = questionRead();
    const std::string body = wholeGame("5", "ns") + typed("y", q) + "time 12:00:20\n" +
                             typed("dasn5\r", q + 1) + typed("s", q + 7) + endAt(q + 2000);
    const auto r = testing::runRecording(recordingOf(seedTime, body));
    ASSERT_EQ(r.result.status, 0);
    ASSERT_EQ(testing::traceGames(r.trace).size(), 2u);
    int lost = 0;
    for (const auto& step : testing::traceSteps(r.trace)) lost += step.outcome == "lost";
    EXPECT_EQ(lost, 5) << "ball 1 of the second game was not lost";
    int secondGame = 0;
    for (const Tone& t : tones(r.soundLog)) {
        if (t.read <= q) continue;
        ++secondGame;
        EXPECT_EQ(t.length, "0") << t.frequency << " at read " << t.read;
        EXPECT_NE(t.frequency, 200);
    }
    EXPECT_GT(secondGame, 0);
}

// The last ball's tone (200 Hz, 20 ticks) is still queued at the replay question, as a
// host that plays the queue in its own time would have it: "y" silences it, and the title
// of the next run finds the queue empty.
TEST(Restart, SilencesTheSoundStillQueued) {
    const std::uint64_t q = questionRead();
    const std::string body =
        wholeGame("5", "ns") + typed("y", q) + "time 12:00:20\n" + endAt(q + 100);
    const auto atQuestion = testing::runRecording(recordingOf(seedTime, body), {.beforeRead = q});
    EXPECT_GT(atQuestion.queuedAtCut, 0u) << "nothing queued: the test shows nothing";
    const auto atTitle = testing::runRecording(recordingOf(seedTime, body), {.beforeRead = q + 1});
    ASSERT_EQ(testing::traceGames(atTitle.trace).size(), 1u);
    EXPECT_NE(atTitle.screenText.find("Welcome to Rovenda"), std::string::npos)
        << atTitle.screenText;
    EXPECT_EQ(atTitle.queuedAtCut, 0u);
}

}  // namespace
}  // namespace rovenda
