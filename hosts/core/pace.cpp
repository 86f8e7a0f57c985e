/*
 * Advances an absolute deadline by one period a call.
 */
#include "hosts/core/pace.h"

namespace rovenda {

PaceClock::PaceClock(double speed, Clock::time_point start)
    : period_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / (ticksPerSecond * speed)))),
      deadline_(start) {}

PaceClock::Clock::time_point PaceClock::nextTick(Clock::time_point now) {
    deadline_ += period_;
    // Measured before the next line moves the deadline up to `now`, which would hide the delay.
    late_ = deadline_ < now ? now - deadline_ : Clock::duration{};
    if (deadline_ < now) deadline_ = now;
    return deadline_;
}

}  // namespace rovenda
