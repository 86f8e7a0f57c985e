#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "game/state.h"
#include "services/observer.h"
#include "tests/support/bot.h"
#include "tests/support/headless_run.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using testing::BotOptions;
using testing::BotRun;
using testing::cutRecording;
using testing::lines;
using testing::readFile;
using testing::runRecording;
using testing::textRow;

// The number after the first word of a "music R ..." line.
std::uint64_t secondNumber(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    std::uint64_t n = 0;
    in >> word >> n;
    return n;
}

std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    return text;
}

std::uint32_t nextState(std::uint32_t s) { return (s * 16598013u + 12820163u) & 0xFFFFFFu; }

TEST(BotGame, WinsAtLowSkillAndItsRecordingReplaysTheSameGame) {
    BotOptions options;
    options.skills = {"1"};
    BotRun bot(options);
    ASSERT_EQ(bot.run().status, 0);
    EXPECT_EQ(bot.bot().gamesFinished(), 1);

    const std::vector<testing::TraceStep> steps = testing::traceSteps(bot.trace());
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(lines(bot.trace()).back().starts_with("step "));
    EXPECT_EQ(steps.back().outcome, "won");
    EXPECT_EQ(steps.back().score, 6800);

    const testing::HeadlessRun replay = runRecording(bot.recording());
    EXPECT_EQ(replay.result.status, 0);
    EXPECT_EQ(replay.trace, bot.trace());
    EXPECT_EQ(replay.recording, bot.recording());
}

// The recorded game of tests/data/won_game_again.rec: won at skill 1 with the sound on, then
// "y" at the replay question.
class WonGameFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        recording_ = readFile(std::string(ROVENDA_TEST_DATA) + "/won_game_again.rec");
        if (recording_.empty()) return;
        full_ = runRecording(recording_);
        // Every jingle phrase is logged with the number of the read that comes next: the
        // read of the replay question.
        for (const std::string& line : lines(full_.soundLog))
            if (line.find(" mfaemb") != std::string::npos) question_ = secondNumber(line);
    }

    static std::string recording_;
    static testing::HeadlessRun full_;
    static std::uint64_t question_;
};

std::string WonGameFixture::recording_;
testing::HeadlessRun WonGameFixture::full_;
std::uint64_t WonGameFixture::question_ = 0;

TEST_F(WonGameFixture, TheLastBrickEndsTheGameWithTheJingle) {
    ASSERT_FALSE(recording_.empty()) << "no fixture at " << ROVENDA_TEST_DATA;
    ASSERT_EQ(full_.result.status, 0);
    const std::vector<std::string> trace = lines(full_.trace);
    std::size_t won = trace.size();
    for (std::size_t i = 0; i < trace.size(); ++i)
        if (trace[i].starts_with("step ") && testing::parseTraceStep(trace[i]).outcome == "won") {
            EXPECT_EQ(won, trace.size()) << "a second win at line " << i + 1;
            won = i;
        }
    ASSERT_LT(won, trace.size()) << "no step was won";
    EXPECT_EQ(testing::parseTraceStep(trace[won]).score, 6800) << trace[won];
    // The balls left over are never launched.
    for (std::size_t i = won + 1; i < trace.size(); ++i)
        EXPECT_FALSE(trace[i].starts_with("launch ")) << trace[i];

    // The first music of the run, the eight phrases at the win, and the second game's
    // first music once "y" restarted it.
    std::vector<std::string> music;
    std::vector<std::string> sounds = lines(full_.soundLog);
    std::size_t firstPhrase = sounds.size();
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        if (!sounds[i].starts_with("music ")) continue;
        if (firstPhrase == sounds.size() && sounds[i].ends_with(" mfaemb")) firstPhrase = i;
        music.push_back(sounds[i]);
    }
    const std::string phrase = "music " + std::to_string(question_) + " mfaemb";
    const std::vector<std::string> expected = {
        "music 0 mb", phrase, phrase, phrase, phrase,
        phrase,       phrase, phrase, phrase, "music " + std::to_string(question_ + 1) + " mb"};
    EXPECT_EQ(music, expected);

    // The noise key was pressed in the first serve wait: every brick sounds, the winning
    // one just before the jingle.
    int brickTones = 0;
    for (const std::string& line : sounds) {
        if (!line.starts_with("tone ")) continue;
        EXPECT_FALSE(line.ends_with(" 0")) << "a silenced effect: " << line;
        if (line.ends_with(" 440 2")) ++brickTones;
    }
    EXPECT_GE(brickTones, 80);
    ASSERT_GT(firstPhrase, 0u);
    EXPECT_EQ(sounds[firstPhrase - 1], "tone " + std::to_string(question_) + " 440 2");
}

TEST_F(WonGameFixture, TheJingleDrawsEightNumbersThenAsksForAnotherGame) {
    ASSERT_GT(question_, 0u);
    // The step that breaks the last brick reads no key, nor does the jingle: stopping one
    // read earlier leaves the generator as the win found it.
    const testing::HeadlessRun beforeWin = runRecording(cutRecording(recording_, question_ - 1));
    const testing::HeadlessRun atQuestion = runRecording(cutRecording(recording_, question_));
    ASSERT_EQ(testing::traceSteps(beforeWin.trace).back().outcome, "keep");
    ASSERT_EQ(testing::traceSteps(atQuestion.trace).back().outcome, "won");

    std::uint32_t s = beforeWin.randomState;
    for (int k = 0; k < 8; ++k) s = nextState(s);
    EXPECT_EQ(atQuestion.randomState, s);

    EXPECT_EQ(atQuestion.screen.mode(), DisplayMode::text80);
    EXPECT_EQ(textRow(atQuestion.screenText, 12).substr(19, 33),
              "Do you want to play another game?");
}

TEST_F(WonGameFixture, YesStartsAFreshGame) {
    const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const std::string& line : lines(recording_))
            if (line.starts_with("key ")) k.push_back(line);
        return k;
    }();
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), "key " + std::to_string(question_) + " 79");

    EXPECT_EQ(textRow(full_.screenText, 7).substr(11, 18), "Welcome to Rovenda");
    EXPECT_EQ(textRow(full_.screenText, 12).substr(0, 37), "Choose a key to move the paddle right");
    int times = 0;
    for (const std::string& line : lines(full_.recording))
        if (line.starts_with("time ")) ++times;
    EXPECT_EQ(times, 2);

    // Seeded again from the new reading: the high bits as a fresh run seeds them, the low
    // byte kept from the jingle's last draw.
    const testing::HeadlessRun fresh = runRecording(testing::recordingOf("12:00:07", "end 0\n"));
    const testing::HeadlessRun atQuestion = runRecording(cutRecording(recording_, question_));
    EXPECT_EQ(full_.randomState >> 8, fresh.randomState >> 8);
    EXPECT_EQ(full_.randomState & 0xFFu, atQuestion.randomState & 0xFFu);
}

// Checks the game after every flight step against what the screen shows.
class InvariantWatch final : public GameEvents {
public:
    explicit InvariantWatch(const Screen& screen) : screen_(screen) {}

    void gameStarted(const GameState& st) override {
        skills.push_back(st.skill);
        lastScore_ = 0;
    }
    void stepDone(const GameState& st, FlightOutcome outcome) override {
        const float x = st.ballX, y = st.ballY, score = st.score, paddleLeft = st.paddleLeft;
        ++steps;
        if (outcome == FlightOutcome::ballLost) ++lost;
        if (outcome == FlightOutcome::gameWon) ++won;
        if (score < lastScore_) ++rebuilds;
        lastScore_ = score;

        const float broken = testing::brokenWorth(screen_);
        if (broken != score)
            fail("score " + number(score) + " but the broken bricks are worth " + number(broken));
        // A win is decided on the brick, before the walls reflect the ball; a lost ball
        // lies below the floor line.
        if (outcome != FlightOutcome::gameWon && !(x >= fieldLeft && x <= fieldRight))
            fail("ball x " + number(x) + " outside the walls");
        if (outcome == FlightOutcome::keepFlying && !(y >= fieldTop && y <= fieldBottom))
            fail("ball y " + number(y) + " outside the walls");
        if (!(paddleLeft >= 8 && paddleLeft <= 288)) fail("paddle at " + number(paddleLeft));
    }

    std::vector<std::string> failures;
    std::vector<float> skills;
    std::uint64_t steps = 0;
    int lost = 0, won = 0, rebuilds = 0;

private:
    void fail(const std::string& what) {
        if (failures.size() < 10) failures.push_back("step " + std::to_string(steps) + ": " + what);
    }

    const Screen& screen_;
    float lastScore_ = 0;
};

TEST(BotGame, LongRunOverAllSkillsKeepsScoreBallAndPaddleInBounds) {
    // Skills 1, 10, 4, 7.5, 2.5 and 8, one game each.
    BotRun bot(testing::longRunOverAllSkills());
    InvariantWatch watch(bot.screen());
    bot.watch(watch);
    // The bot answers "n" after the last game and the program ends by itself.
    ASSERT_EQ(bot.run().status, 0);
    EXPECT_EQ(bot.bot().gamesFinished(), 6);

    EXPECT_EQ(watch.failures, std::vector<std::string>{});
    EXPECT_EQ(watch.skills, (std::vector<float>{0.1f, 1.0f, 0.4f, 0.75f, 0.25f, 0.8f}));
    EXPECT_GE(watch.steps, 5000u);
    EXPECT_GT(watch.lost, 0);
    EXPECT_GT(watch.won, 0);
    EXPECT_GT(watch.rebuilds, 0);

    const testing::HeadlessRun replay = runRecording(bot.recording());
    EXPECT_EQ(replay.result.status, 0);
    EXPECT_EQ(replay.trace, bot.trace());
}

}  // namespace
}  // namespace rovenda
