#include "hosts/web/tone_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rovenda {
namespace {

struct Piece {
    double start;
    int frequency;
    double seconds;
};

constexpr double unit = 1 / SoundQueue::unitsPerSecond;
constexpr double lead = 0.012;

// The schedule on an audio clock of the test's own: each turn says what the clock reads.
class ToneScheduleTest : public ::testing::Test {
protected:
    void turn(double now) {
        schedule.advance(
            queue, now,
            [this](double start, int frequency, double seconds) {
                pieces.push_back({start, frequency, seconds});
            },
            [this](double from) { cuts.push_back(from); });
    }
    // Each piece starts where the one before it ends: no gap, no overlap.
    void expectSeamless() const {
        for (std::size_t i = 1; i < pieces.size(); ++i)
            EXPECT_NEAR(pieces[i].start, pieces[i - 1].start + pieces[i - 1].seconds, 1e-9)
                << "piece " << i;
    }

    SoundQueue queue;
    ToneSchedule schedule{lead};
    std::vector<Piece> pieces;
    std::vector<double> cuts;
};

TEST_F(ToneScheduleTest, EntriesFollowOneAnotherAtTheirExactLengthsWhateverTheTurns) {
    queue.push({1760, 175});
    queue.push({0, 25});
    queue.push({1319, 175});
    // Turns at uneven moments, as a browser's timers give them.
    int n = 0;
    for (double now = 1.0; now < 2.5; now += 0.021 + 0.011 * (++n % 3 == 1)) turn(now);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_DOUBLE_EQ(pieces[0].start, 1.0 + lead);  // the speaker was idle: starts at once
    EXPECT_EQ(pieces[0].frequency, 1760);
    EXPECT_NEAR(pieces[0].seconds, 175 * unit, 1e-9);
    EXPECT_EQ(pieces[1].frequency, 0);
    EXPECT_NEAR(pieces[1].seconds, 25 * unit, 1e-9);
    EXPECT_EQ(pieces[2].frequency, 1319);
    EXPECT_NEAR(pieces[2].start, pieces[0].start + 200 * unit, 1e-9);
    EXPECT_NEAR(pieces[2].seconds, 175 * unit, 1e-9);
    expectSeamless();
    EXPECT_EQ(queue.size(), 0);
    EXPECT_TRUE(cuts.empty());
}

TEST_F(ToneScheduleTest, AnEntryQueuedBehindOthersIsHandedOnAtItsStartAtTheTurnItIsQueued) {
    queue.push({1760, 175});
    turn(1.0);
    ASSERT_EQ(pieces.size(), 1u);
    turn(1.033);
    queue.push({0, 25});
    queue.push({1319, 175});
    turn(1.040);  // far ahead of the listener: 1319 Hz is to sound in about half a second
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_NEAR(pieces[1].start, 1.0 + lead + 175 * unit, 1e-9);
    EXPECT_NEAR(pieces[2].start, 1.0 + lead + 200 * unit, 1e-9);
    expectSeamless();
    // Each is handed on once.
    for (double now = 1.05; now < 3; now += 0.033) turn(now);
    EXPECT_EQ(pieces.size(), 3u);
}

TEST_F(ToneScheduleTest, TheQueueIsPlayedOnlyAsFarAsIsHeardTheLeadFromNow) {
    // 44 units from silence: it sounds from 5 + lead to 5 + lead + 44 units, and the queue
    // holds it until the listener will hear its end the lead from now, at 5 + 44 units.
    struct Case {
        double after;  // seconds after 5 + 44 units
        int size;
        bool nearlyPlayedOut;
    };
    for (const Case c : {Case{-0.100, 1, false}, Case{-0.003, 1, false}, Case{-0.001, 1, true},
                         Case{0.0, 0, true}, Case{0.010, 0, true}}) {
        SCOPED_TRACE(c.after);
        SoundQueue q;
        ToneSchedule s{lead};
        q.push({440, 44});
        int emitted = 0;
        const auto emit = [&](double, int, double) { ++emitted; };
        s.advance(q, 5.0, emit, [](double) {});
        EXPECT_EQ(emitted, 1);
        EXPECT_NEAR(s.end(), 5.0 + lead + 44 * unit, 1e-9);  // handed on whole at once
        EXPECT_EQ(q.size(), 1);                              // and not yet played
        s.advance(q, 5.0 + 44 * unit + c.after, emit, [](double) {});
        EXPECT_EQ(q.size(), c.size);
        EXPECT_EQ(q.nearlyPlayedOut(), c.nearlyPlayedOut);
        EXPECT_EQ(emitted, 1);
    }
}

TEST_F(ToneScheduleTest, AnEmptiedQueueCutsWhatWasHandedOnAheadOfIt) {
    queue.push({440, 44});
    queue.push({880, 44});
    turn(1.0);
    turn(1.05);  // the queue is at 1.05 + lead, 50 ms into the first tone
    queue.clear();
    turn(1.055);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_DOUBLE_EQ(cuts[0], 1.05 + lead);
    EXPECT_DOUBLE_EQ(schedule.end(), 1.05 + lead);
    // The next entry finds the speaker idle: it starts the lead after its turn, not where
    // the cut tones would have ended.
    queue.push({300, 5});
    turn(1.06);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_DOUBLE_EQ(pieces[2].start, 1.06 + lead);
    EXPECT_EQ(cuts.size(), 1u);

    // Emptied and filled again between two turns: cut, and the new entries from silence.
    queue.clear();
    queue.push({600, 5});
    turn(1.07);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_DOUBLE_EQ(cuts[1], 1.06 + lead);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[3].frequency, 600);
    EXPECT_DOUBLE_EQ(pieces[3].start, 1.07 + lead);
    EXPECT_EQ(queue.size(), 1);

    // Emptied once all of it was heard: nothing to cut.
    turn(2.0);
    queue.clear();
    turn(2.1);
    EXPECT_EQ(cuts.size(), 2u);
}

TEST_F(ToneScheduleTest, TurnsFurtherApartThanTheLeadLeaveNoGapAndNoOverlap) {
    // A game that keeps four entries queued, turns 50 ms apart (more than the lead), and
    // entries shorter than that among them: any three last longer than two turns, so the
    // queue never runs dry between the turns.
    const int lengths[] = {17, 44, 9, 19, 12, 60, 8};
    int next = 0;
    double now = 1.0;
    for (int i = 0; i < 60; ++i, now += 0.050) {
        while (queue.size() < 4) {
            queue.push({300 + next, static_cast<std::uint32_t>(lengths[next % 7])});
            ++next;
        }
        turn(now);
        // The queue holds what is not yet heard the lead from now.
        double heardUpTo = 0;
        int ended = 0;
        for (const Piece& p : pieces) {
            heardUpTo = p.start + p.seconds;
            if (heardUpTo <= now + lead + 1e-9) ++ended;
        }
        EXPECT_EQ(queue.size(), static_cast<int>(pieces.size()) - ended) << "turn " << i;
    }
    ASSERT_EQ(static_cast<int>(pieces.size()), next);
    expectSeamless();
    for (int i = 0; i < next; ++i)
        EXPECT_EQ(pieces[static_cast<std::size_t>(i)].frequency, 300 + i);
}

TEST_F(ToneScheduleTest, AClockThatRanForADayStillPlaysTheQueueOut) {
    // Far from 0 the sums on the timeline round off more than the queue's own: no sliver
    // of an entry may stay behind in the queue once its end was heard.
    double now = 100000;
    for (int i = 0; i < 2000; ++i, now += 0.0331 + 0.0007 * (i % 5)) {
        if (queue.size() < 3) queue.push({440, static_cast<std::uint32_t>(1 + (i * 7) % 23)});
        turn(now);
    }
    turn(now + 1);
    EXPECT_EQ(queue.size(), 0);
}

TEST_F(ToneScheduleTest, AnEntryAfterSilenceStartsWhenItComesNotWhereTheLastEnded) {
    queue.push({440, 2});
    turn(1.0);
    turn(1.03);
    ASSERT_EQ(queue.size(), 0);
    turn(3.0);  // the speaker idle for a while
    queue.push({880, 2});
    turn(3.5);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_DOUBLE_EQ(pieces[1].start, 3.5 + lead);
}

TEST_F(ToneScheduleTest, AStalledPageStartsWhatCameMeanwhileFromNowWithItsWholeLength) {
    queue.push({300, 10});
    turn(1.0);
    queue.push({600, 10});
    turn(4.0);  // no turn for three seconds: the first tone was heard, the second was not
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_DOUBLE_EQ(pieces[1].start, 4.0 + lead);
    EXPECT_EQ(queue.size(), 1);
    turn(4.0 + 10 * unit - 0.003);
    EXPECT_EQ(queue.size(), 1);
    turn(4.0 + 10 * unit);
    EXPECT_EQ(queue.size(), 0);
}

}  // namespace
}  // namespace rovenda
