#pragma once

#include <algorithm>
#include <chrono>

namespace rovenda {

class Screen;

// The pace clock of the interactive hosts: ticks on an absolute schedule, so that the
// flight runs at a steady rate whatever each step costs, without relying on vsync (which
// software renderers ignore or get wrong) or the browser's frames. Its time is handed in:
// the window reads the steady clock, the page the browser's, a test its own.
class PaceClock {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double ticksPerSecond = 30;

    // `speed` multiplies the rate of the ticks.
    explicit PaceClock(double speed, Clock::time_point start = Clock::now());

    // The next deadline seen from `now`: one period after the last, or `now` itself when
    // the schedule fell behind (a stall is not made up for with a burst of ticks).
    Clock::time_point nextTick(Clock::time_point now);

    // Moves the schedule on by `ticks` periods, behind `now` or not (the ticks of a rest
    // that the reads are made for at once).
    void skip(int ticks) { deadline_ += ticks * period_; }
    // The last tick is `latest` if it was to come later: the schedule goes on from there.
    void notAfter(Clock::time_point latest) { deadline_ = std::min(deadline_, latest); }

    Clock::duration period() const { return period_; }
    // How far behind its schedule the last tick handed out was seen (0 when on time).
    Clock::duration lateness() const { return late_; }

private:
    Clock::duration period_;
    Clock::time_point deadline_;
    Clock::duration late_{};
};

// The hold of a read that found the keyboard buffer empty, kept owed until the host's
// next call. The game draws after that read (the paddle a key moved goes on the screen
// right after it), so showing and sleeping at once would show the step without the move
// and leave it off the screen for a whole tick. Paid at the next call instead, the show
// has the whole step, and a key is seen within the tick it was read in. The pace is the
// same: one tick a hold, on the clock's schedule.
//
// While nothing can change but by a key (the screen as shown, nothing sounding, no key
// typed or held) the host may rest instead: sleep through up to `restTicks` ticks at once,
// woken at once by any input. It then makes the reads of the ticks that passed without a
// wait and without keys (whatever woke it came after them), and the read of the tick the
// input came in at once, with the keys: that tick is now, and the schedule goes on from
// it. A key enters at the read a host that woke for every tick would give it, so a
// recording keeps the pace, and it is on the screen at once; a key that follows it is
// read within a tick, as ever.
class OwedTick {
public:
    // A second's ticks at the normal speed: the game waits on one wake a second. A key
    // ends a rest at once, so a longer one would save little more.
    static constexpr int restTicks = 30;

    // A hold: the tick is owed, and `screen` is to be shown when it is paid. After a rest,
    // the hold of a read made for a tick that passed: nothing is owed but by the last.
    void owe(const Screen& screen) {
        if (behind_ > 0 && --behind_ > 0) return;
        screen_ = &screen;
    }
    bool owed() const { return screen_ != nullptr; }
    const Screen* owedScreen() const { return screen_; }
    // The screen went away (its machine did): nothing is left to show.
    void forget() {
        screen_ = nullptr;
        behind_ = 0;
    }

    // Reads still to be made at once after a rest (this one included): the ticks it slept
    // through, and the tick it woke in.
    int behind() const { return behind_; }
    // Whether this read takes the keys typed: only the last of those made at once does.
    bool takesKeys() const { return behind_ <= 1; }

    // Pays a tick owed, if any: show(screen), then sleepUntil(the pace clock's next tick
    // as seen from now(), taken after the show). True when a tick was paid. When `still`
    // (mayRest below), rests instead: restUntil(the tick restTicks - 1 ticks after
    // the next), which returns at that time or sooner, when input comes. The reads of the
    // ticks that passed by then, and of the one it woke in, are made at once (at most
    // restTicks), and the last of them is the last tick, or now if that was to come.
    template <class Show, class Now, class SleepUntil, class RestUntil>
    bool pay(PaceClock& pace, bool still, Show&& show, Now&& now, SleepUntil&& sleepUntil,
             RestUntil&& restUntil) {
        if (screen_ == nullptr) return false;
        const Screen& screen = *screen_;
        screen_ = nullptr;
        show(screen);
        const Clock::time_point tick = pace.nextTick(now());
        if (!still) {
            sleepUntil(tick);
            return true;
        }
        restUntil(tick + (restTicks - 1) * pace.period());
        const Clock::time_point woke = now();
        // The ticks up to the wake have passed; the read of the next is made now. A longer
        // sleep (the machine stalled) is not made up for with more.
        const auto passed = woke < tick ? 0 : 1 + (woke - tick) / pace.period();
        behind_ = static_cast<int>(std::min<decltype(passed)>(passed + 1, restTicks));
        pace.skip(behind_ - 1);
        pace.notAfter(woke);
        return true;
    }

private:
    using Clock = PaceClock::Clock;
    const Screen* screen_ = nullptr;
    int behind_ = 0;
};

// What a host knows when it is to pay a tick, for the one rule of when it may rest.
struct Stillness {
    bool watched = false;        // a replay: its keys come from its recording, each tick
    bool ending = false;         // the run ends at the next read
    bool screenChanged = false;  // the screen owed is not the one shown, or that was spoilt
    bool soundPlaying = false;   // the play queue holds sound
    bool keysComing = false;     // a key typed and not yet read, or one held down (it may
                                 // repeat, or an input method's text may follow it)
    bool padOpen = false;        // a pad is there: it is read on the tick, and nothing it
                                 // does would wake a rest
};

// Nothing can change until a key comes: the host may rest (OwedTick::pay's `still`).
inline bool mayRest(const Stillness& s) {
    return !s.watched && !s.ending && !s.screenChanged && !s.soundPlaying && !s.keysComing &&
           !s.padOpen;
}

}  // namespace rovenda
