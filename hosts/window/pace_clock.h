#pragma once

#include <chrono>

namespace rovenda {

// The pace clock of the window: ticks on an absolute schedule, so that the flight runs
// at a steady rate whatever each step costs, without relying on vsync (which software
// renderers ignore or get wrong).
class PaceClock {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double ticksPerSecond = 30;

    // `speed` multiplies the rate of the ticks.
    explicit PaceClock(double speed, Clock::time_point start = Clock::now());

    // The next deadline seen from `now`: one period after the last, or `now` itself when
    // the schedule fell behind (a stall is not made up for with a burst of ticks).
    Clock::time_point nextTick(Clock::time_point now);

    // Sleeps until the next tick.
    void waitForTick();

    // The deadline of the last tick handed out.
    Clock::time_point lastTick() const { return deadline_; }
    Clock::duration period() const { return period_; }

private:
    Clock::duration period_;
    Clock::time_point deadline_;
};

}  // namespace rovenda
