#include <gtest/gtest.h>

#include "hosts/window/pace_clock.h"

namespace rovenda {
namespace {

using Clock = PaceClock::Clock;
using std::chrono::milliseconds;

const Clock::time_point t0{std::chrono::seconds(1000)};

TEST(PaceClock, ThirtyTicksASecondOnAnAbsoluteSchedule) {
    PaceClock pace(1.0, t0);
    Clock::time_point now = t0;
    for (int i = 1; i <= 3000; ++i) {
        const Clock::time_point tick = pace.nextTick(now);
        // Each step takes a varying moment of the tick: the schedule does not drift.
        now = tick + milliseconds(i % 20);
    }
    EXPECT_NEAR(std::chrono::duration<double>(pace.lastTick() - t0).count(), 100.0, 1e-6);
}

TEST(PaceClock, SpeedMultipliesTheRate) {
    EXPECT_NEAR(std::chrono::duration<double>(PaceClock(2.0).period()).count(), 1.0 / 60, 1e-9);
    EXPECT_NEAR(std::chrono::duration<double>(PaceClock(0.25).period()).count(), 1.0 / 7.5, 1e-9);
    EXPECT_NEAR(std::chrono::duration<double>(PaceClock(8).period()).count(), 1.0 / 240, 1e-9);
}

TEST(PaceClock, AfterAStallNoBurst) {
    PaceClock pace(1.0, t0);
    pace.nextTick(t0);
    const Clock::time_point late = t0 + milliseconds(500);
    // Behind by many ticks: the next is now, and the ones after it a period apart.
    EXPECT_EQ(pace.nextTick(late), late);
    EXPECT_EQ(pace.nextTick(late), late + pace.period());
    EXPECT_EQ(pace.nextTick(late + milliseconds(1)), late + 2 * pace.period());
}

TEST(PaceClock, WaitsForTheTick) {
    PaceClock pace(8.0);
    const auto start = Clock::now();
    for (int i = 0; i < 24; ++i) pace.waitForTick();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Not sooner than 24 ticks at 240 a second; the rate is tested on an injected clock.
    EXPECT_GE(seconds, 0.099);
}

}  // namespace
}  // namespace rovenda
