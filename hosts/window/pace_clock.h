#pragma once

#include <chrono>

namespace rovenda {

class Screen;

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

// The hold of a read that found the keyboard buffer empty, kept owed until the host's
// next call. The game draws after that read (the paddle a key moved goes on the screen
// right after it), so showing and sleeping at once would show the step without the move
// and leave it off the screen for a whole tick. Paid at the next call instead, the show
// has the whole step, and a key is seen within the tick it was read in. The pace is the
// same: one tick a hold, on the clock's schedule.
class OwedTick {
public:
    // A hold: the tick is owed, and `screen` is to be shown when it is paid.
    void owe(const Screen& screen) { screen_ = &screen; }
    bool owed() const { return screen_ != nullptr; }
    // The screen went away (its machine did): nothing is left to show.
    void forget() { screen_ = nullptr; }

    // Pays a tick owed, if any: show(screen), then sleepUntil(the pace clock's next tick
    // as seen from now(), taken after the show). True when a tick was paid.
    template <class Show, class Now, class SleepUntil>
    bool pay(PaceClock& pace, Show&& show, Now&& now, SleepUntil&& sleepUntil) {
        if (screen_ == nullptr) return false;
        const Screen& screen = *screen_;
        screen_ = nullptr;
        show(screen);
        sleepUntil(pace.nextTick(now()));
        return true;
    }

private:
    const Screen* screen_ = nullptr;
};

}  // namespace rovenda
