#include "hosts/web/tone_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace rovenda {
namespace {

struct Piece {
    double start;
    int frequency;
    double seconds;
};

constexpr double unit = 1 / SoundQueue::unitsPerSecond;

class ToneScheduleTest : public ::testing::Test {
protected:
    void turn(double now) {
        schedule.advance(queue, now, [this](double start, int frequency, double seconds) {
            pieces.push_back({start, frequency, seconds});
        });
    }
    // The pieces merged where one frequency goes on without a gap.
    std::vector<Piece> tones() const {
        std::vector<Piece> out;
        for (const Piece& p : pieces) {
            if (!out.empty() && out.back().frequency == p.frequency &&
                std::abs(out.back().start + out.back().seconds - p.start) < 1e-9)
                out.back().seconds += p.seconds;
            else
                out.push_back(p);
        }
        return out;
    }

    SoundQueue queue;
    ToneSchedule schedule{0.045, 0.012};
    std::vector<Piece> pieces;
};

TEST_F(ToneScheduleTest, EntriesFollowOneAnotherAtTheirExactLengthsWhateverTheTurns) {
    queue.push({1760, 175});
    queue.push({0, 25});
    queue.push({1319, 175});
    // Turns at uneven moments, as a browser's timers give them.
    for (double now = 1.0; now < 2.5; now += 0.021 + 0.011 * ((pieces.size() % 3) == 1)) turn(now);
    const auto t = tones();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_DOUBLE_EQ(t[0].start, 1.0 + 0.012);  // the speaker was idle: starts at once
    EXPECT_EQ(t[0].frequency, 1760);
    EXPECT_NEAR(t[0].seconds, 175 * unit, 1e-9);
    EXPECT_EQ(t[1].frequency, 0);
    EXPECT_NEAR(t[1].seconds, 25 * unit, 1e-9);
    EXPECT_EQ(t[2].frequency, 1319);
    EXPECT_NEAR(t[2].start, t[0].start + 200 * unit, 1e-9);
    EXPECT_NEAR(t[2].seconds, 175 * unit, 1e-9);
    EXPECT_EQ(queue.size(), 0);
}

TEST_F(ToneScheduleTest, RunsNoFurtherAheadOfTheListenerThanTheHorizon) {
    queue.push({440, 44});
    turn(5.0);
    ASSERT_FALSE(pieces.empty());
    EXPECT_NEAR(schedule.end(), 5.0 + 0.045, 1e-9);
    // The queue still holds the rest: waits for it end when the listener hears it.
    EXPECT_EQ(queue.size(), 1);
    turn(5.0);  // no time passed: nothing more
    EXPECT_EQ(pieces.size(), 1u);
}

TEST_F(ToneScheduleTest, AnEntryAfterSilenceStartsWhenItComesNotWhereTheLastEnded) {
    queue.push({440, 2});
    turn(1.0);
    turn(1.03);
    ASSERT_EQ(queue.size(), 0);
    turn(3.0);  // the speaker idle for a while
    queue.push({880, 2});
    turn(3.5);
    ASSERT_EQ(tones().size(), 2u);
    EXPECT_DOUBLE_EQ(tones()[1].start, 3.5 + 0.012);
}

TEST_F(ToneScheduleTest, AnEntryRightAfterTheQueueRanDryStartsWhereTheLastEnds) {
    queue.push({440, 2});  // 2 units: shorter than the horizon
    turn(1.0);
    ASSERT_EQ(queue.size(), 0);
    const double end = schedule.end();
    ASSERT_GT(end, 1.0 + 0.012 + 0.001);
    queue.push({300, 5});
    turn(1.001);  // the first tone is still to be heard
    ASSERT_EQ(tones().size(), 2u);
    EXPECT_DOUBLE_EQ(tones()[1].start, end);  // after it, not over it
}

TEST_F(ToneScheduleTest, AStalledPageResumesTheTimelineFromNowWithoutLosingQueueTime) {
    queue.push({300, 100});
    turn(1.0);
    const double played = schedule.end() - (1.0 + 0.012);
    turn(4.0);  // no turn for three seconds: the timeline fell behind
    const auto t = tones();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_DOUBLE_EQ(t[1].start, 4.0 + 0.012);
    EXPECT_NEAR(t[0].seconds + t[1].seconds, played + (0.045 - 0.012), 1e-9);
    EXPECT_EQ(queue.size(), 1);
}

}  // namespace
}  // namespace rovenda
