#include <gtest/gtest.h>

#include "hosts/window/pace_clock.h"

#include <vector>

#include "services/screen.h"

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

// The paddle loop as the window host sees it: a read finds the buffer empty and asks for
// the hold, the game draws the moved paddle, and the next read's call pays the hold. The
// screen shown must have the paddle, each tick exactly once, on the clock's schedule.
TEST(OwedTick, TheShowAfterTheHoldHasWhatTheGameDrewAfterIt) {
    PaceClock pace(1.0, t0);
    OwedTick owed;
    Screen screen;
    screen.setMode(DisplayMode::colour320, true);
    Clock::time_point now = t0;
    std::vector<int> shownPaddle;  // the paddle's column on each screen shown
    std::vector<Clock::time_point> shownAt, sleptUntil;
    auto show = [&](const Screen& s) {
        int column = -1;
        for (int x = 0; x < s.width() && column < 0; ++x)
            if (s.pixel(x, 168) != 0) column = x;
        shownPaddle.push_back(column);
        shownAt.push_back(now);
        now += milliseconds(3);  // a show takes a moment of the tick
    };
    auto clock = [&] { return now; };
    auto sleep = [&](Clock::time_point t) {
        sleptUntil.push_back(t);
        now = t;
    };

    int paddle = 100;
    for (int step = 1; step <= 4; ++step) {
        // The next read's call: pays the hold of the step before (nothing the first time).
        EXPECT_EQ(owed.pay(pace, show, clock, sleep), step > 1);
        // Any further call within the same step owes nothing more.
        EXPECT_FALSE(owed.pay(pace, show, clock, sleep));
        // The read takes a key, the next finds the buffer empty: the hold is owed...
        owed.owe(screen);
        EXPECT_TRUE(owed.owed());
        EXPECT_EQ(shownPaddle.size(), static_cast<std::size_t>(step - 1)) << "shown at the hold";
        // ... and only then does the game move the paddle.
        screen.setPixel(paddle, 168, 0);
        paddle += 5;
        screen.setPixel(paddle, 168, 3);
        now += milliseconds(1);
    }
    ASSERT_TRUE(owed.pay(pace, show, clock, sleep));
    ASSERT_EQ(shownPaddle, (std::vector<int>{105, 110, 115, 120}));
    ASSERT_EQ(sleptUntil.size(), 4u);
    for (std::size_t k = 0; k < sleptUntil.size(); ++k) {
        // Shown before the sleep, and each sleep a tick of the schedule after the start.
        EXPECT_LT(shownAt[k], sleptUntil[k]);
        EXPECT_EQ(sleptUntil[k], t0 + static_cast<int>(k + 1) * pace.period());
    }
}

TEST(OwedTick, AForgottenScreenIsNeverShown) {
    PaceClock pace(1.0, t0);
    OwedTick owed;
    Screen screen;
    owed.owe(screen);
    owed.forget();
    int calls = 0;
    EXPECT_FALSE(owed.pay(
        pace, [&](const Screen&) { ++calls; }, [] { return t0; },
        [&](Clock::time_point) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace rovenda
