#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/recording.h"
#include "game/events.h"
#include "game/flow.h"
#include "hosts/headless/headless_host.h"
#include "services/machine.h"
#include "services/observer.h"
#include "tests/support/headless_run.h"
#include "tests/support/process.h"

namespace rovenda {
namespace {

const std::string data = ROVENDA_TEST_DATA;

// The game's course as its events tell it: the games started, the balls lost and the
// walls cleared, and the games ended with their scores.
struct Course final : GameEvents {
    std::vector<std::string> told;
    float score = 0;
    void gameStarted(const GameState&) override { told.emplace_back("started"); }
    void stepDone(const GameState& st, FlightOutcome outcome) override {
        score = st.score;
        if (outcome != FlightOutcome::keepFlying) told.emplace_back(outcomeName(outcome));
    }
    void gameEnded(const GameState& st) override {
        EXPECT_EQ(st.score, score) << "the score at the end is the last step's";
        told.push_back("ended " + std::to_string(std::lround(st.score)));
    }
};

std::vector<std::string> courseOf(const std::string& text) {
    const Recording recording = Recording::fromText(text, "test.rec");
    HeadlessHost host(recording);
    ObserverList observers;
    Machine machine(host, observers);
    Course course;
    runRovenda(machine, course);
    return course.told;
}

std::vector<std::string> lost(int balls) { return std::vector<std::string>(balls, "lost"); }

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A game ends once: when its wall is cleared, or when its fourth ball is lost; a game the
// recording leaves unfinished has not ended.
TEST(GameEnded, OnceAGameWhenWonOrWithItsFourthBall) {
    const std::string demo = testing::readFile(data + "/../../docs/demo.rec");
    const std::vector<std::string> started{"started"};
    EXPECT_EQ(courseOf(demo), started + lost(4) + std::vector<std::string>{"ended 590"});
    EXPECT_EQ(courseOf(testing::readFile(data + "/won_game_again.rec")),
              (std::vector<std::string>{"started", "won", "ended 6800"}));
    // Cut short in the middle: the game under way has not ended.
    const std::vector<std::string> cut = courseOf(testing::cutRecording(demo, 400));
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut.front(), "started");
    EXPECT_EQ(std::count(cut.begin(), cut.end(), "lost"), static_cast<long>(cut.size()) - 1);
    EXPECT_LT(cut.size(), 5u);
}

}  // namespace
}  // namespace rovenda
