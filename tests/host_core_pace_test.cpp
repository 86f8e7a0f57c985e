#include <gtest/gtest.h>

#include "hosts/core/pace.h"

#include <algorithm>
#include <utility>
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
    Clock::time_point tick{};
    for (int i = 1; i <= 3000; ++i) {
        tick = pace.nextTick(now);
        // Each step takes a varying moment of the tick: the schedule does not drift.
        now = tick + milliseconds(i % 20);
    }
    EXPECT_NEAR(std::chrono::duration<double>(tick - t0).count(), 100.0, 1e-6);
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
    // Its lateness, for the page's count of late ticks: 500 ms less the two ticks' 66.7.
    EXPECT_EQ(pace.lateness(), late - (t0 + 2 * pace.period()));
    EXPECT_EQ(pace.nextTick(late), late + pace.period());
    EXPECT_EQ(pace.lateness(), Clock::duration{});
    EXPECT_EQ(pace.nextTick(late + milliseconds(1)), late + 2 * pace.period());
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
    auto noRest = [](Clock::time_point) { ADD_FAILURE() << "rested"; };

    int paddle = 100;
    for (int step = 1; step <= 4; ++step) {
        // The next read's call: pays the hold of the step before (nothing the first time).
        EXPECT_EQ(owed.pay(pace, false, show, clock, sleep, noRest), step > 1);
        // Any further call within the same step owes nothing more.
        EXPECT_FALSE(owed.pay(pace, false, show, clock, sleep, noRest));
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
    ASSERT_TRUE(owed.pay(pace, false, show, clock, sleep, noRest));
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
        pace, true, [&](const Screen&) { ++calls; }, [] { return t0; },
        [&](Clock::time_point) { ++calls; }, [&](Clock::time_point) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace rovenda

namespace rovenda {
namespace {

// A host's reads over OwedTick on an injected clock, as the window host makes them: each
// read's call pays the hold owed (resting while `still`), takes the keys typed by then
// unless it is a read a rest owes, and the read that finds the buffer empty holds. Keys
// are typed at given times; a rest ends at the next of them. A key taken changes the
// screen, so the tick after it is not still.
struct ReadLoop {
    explicit ReadLoop(bool resting, std::vector<Clock::time_point> typedAt = {})
        : still(resting), keys(std::move(typedAt)) {}

    // The read made at `now`, and whether it took the key (the next of `keys`).
    struct Read {
        Clock::time_point at;
        bool key = false;
    };

    std::vector<Read> run(int reads) {
        std::vector<Read> made;
        for (int r = 0; r < reads; ++r) {
            owed.pay(
                pace, still && typed == 0 && !changed, [](const Screen&) {}, [this] { return now; },
                [this](Clock::time_point t) { now = std::max(now, t); },
                [this](Clock::time_point until) {
                    ++rests;
                    // Woken by the first key typed after the sleep began, else at `until`.
                    Clock::time_point wake = until;
                    if (next < keys.size() && keys[next] < wake) wake = std::max(keys[next], now);
                    now = wake;
                });
            while (next < keys.size() && keys[next] <= now) ++typed, ++next;
            Read read{now};
            changed = owed.takesKeys() && typed > 0;
            if (changed) {
                --typed;
                read.key = true;
            }
            made.push_back(read);
            owed.owe(screen);
        }
        return made;
    }

    bool still;
    std::vector<Clock::time_point> keys;
    std::size_t next = 0;
    int typed = 0;
    bool changed = false;
    int rests = 0;
    PaceClock pace{1.0, t0};
    OwedTick owed;
    Screen screen;
    Clock::time_point now = t0;
};

// The n-th tick of a pace clock started at t0, at speed 1 (its period is tested above).
Clock::time_point tick(int n) { return t0 + n * PaceClock(1.0).period(); }

TEST(Rest, AStillWaitSleepsThroughTicksAndKeepsOneReadATick) {
    ReadLoop loop(true);
    const int reads = 10 * OwedTick::restTicks + 1;
    const std::vector<ReadLoop::Read> made = loop.run(reads);
    // One wake for a rest's ticks, not one a tick...
    EXPECT_EQ(loop.rests, reads / OwedTick::restTicks);
    // ... and the schedule as a host that woke for each: read n for tick n, none sooner.
    for (int n = 1; n < reads; ++n) EXPECT_GE(made[n].at, tick(n)) << "read " << n;
    EXPECT_EQ(loop.pace.nextTick(t0), tick(reads));
    // The reads a rest owes are made when it ends, within the tick of the last of them.
    EXPECT_LT(made[reads - 1].at - tick(reads - 1), loop.pace.period());
}

// A key typed at any moment of a rest enters at the read a host waking every tick would
// give it, the first whose tick is at or after the key's time. Waking every tick, that
// read is made at its tick; resting, at once, and the ticks go on from there.
TEST(Rest, AKeyEntersAtTheReadOfItsTickAndAtItsTime) {
    std::vector<Clock::time_point> times;
    for (const int ms : {1, 20, 33, 34, 50, 100, 333, 500, 966, 967, 999, 1000, 1001, 1500})
        times.push_back(t0 + milliseconds(ms));
    // Just either side of a tick (on it, the key and the tick are a tie either way).
    for (const int n : {1, 29, 30, 31})
        for (const int ns : {-1, 1}) times.push_back(tick(n) + std::chrono::nanoseconds(ns));
    for (const Clock::time_point typed : times) {
        const auto ms = std::chrono::duration<double, std::milli>(typed - t0).count();
        for (const bool still : {false, true}) {
            ReadLoop loop(still, {typed});
            const std::vector<ReadLoop::Read> made = loop.run(3 * OwedTick::restTicks);
            int expected = 0;
            while (tick(expected) < typed) ++expected;
            for (std::size_t n = 0; n < made.size(); ++n)
                EXPECT_EQ(made[n].key, static_cast<int>(n) == expected)
                    << "key at " << ms << " ms, read " << n << (still ? ", resting" : "");
            EXPECT_EQ(made[expected].at, still ? typed : tick(expected))
                << "key at " << ms << " ms";
            EXPECT_EQ(made[expected + 1].at, (still ? typed : tick(expected)) + (tick(1) - t0))
                << "key at " << ms << " ms";
        }
    }
}

// A key typed just after the read a rest woke for is read at the next tick, a tick after
// that read at most, wherever the rest woke in its tick.
TEST(Rest, AKeyRightAfterTheWokenReadWaitsATickAtMost) {
    for (const int ms : {40, 50, 60, 66}) {
        const Clock::time_point first = t0 + milliseconds(ms);
        const Clock::time_point second = first + milliseconds(2);
        ReadLoop loop(true, {first, second});
        const std::vector<ReadLoop::Read> made = loop.run(2 * OwedTick::restTicks);
        std::vector<Clock::time_point> taken;
        for (const ReadLoop::Read& read : made)
            if (read.key) taken.push_back(read.at);
        ASSERT_EQ(taken.size(), 2u) << "keys at " << ms << " ms";
        EXPECT_EQ(taken[0], first);
        EXPECT_GE(taken[1], second);
        EXPECT_LE(taken[1] - second, loop.pace.period()) << "keys at " << ms << " ms";
    }
}

// The one rule of both hosts: a rest only while nothing but a key can change anything.
TEST(Rest, OnlyWhileNothingButAKeyCanChangeAnything) {
    EXPECT_TRUE(mayRest(Stillness{}));
    for (bool Stillness::*field :
         {&Stillness::watched, &Stillness::ending, &Stillness::screenChanged,
          &Stillness::soundPlaying, &Stillness::keysComing, &Stillness::padOpen}) {
        Stillness s;
        s.*field = true;
        EXPECT_FALSE(mayRest(s));
    }
}

TEST(Rest, NeverWhenNotStill) {
    ReadLoop loop(false);
    loop.run(100);
    EXPECT_EQ(loop.rests, 0);
}

TEST(Rest, AfterAStallAtMostTheRestsTicksAtOnce) {
    PaceClock pace(1.0, t0);
    OwedTick owed;
    Screen screen;
    owed.owe(screen);
    Clock::time_point now = t0;
    // The machine stalls: the rest ends ten seconds late.
    owed.pay(
        pace, true, [](const Screen&) {}, [&] { return now; }, [](Clock::time_point) {},
        [&](Clock::time_point until) { now = until + std::chrono::seconds(10); });
    EXPECT_EQ(owed.behind(), OwedTick::restTicks);
    // The reads the rest owes are made, and the schedule goes on from now.
    for (int i = 0; i < OwedTick::restTicks; ++i) owed.owe(screen);
    EXPECT_TRUE(owed.owed());
    Clock::time_point slept{};
    owed.pay(
        pace, false, [](const Screen&) {}, [&] { return now; },
        [&](Clock::time_point t) { slept = t; }, [](Clock::time_point) {});
    EXPECT_EQ(slept, now);
}

}  // namespace
}  // namespace rovenda
