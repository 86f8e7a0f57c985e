#include "hosts/web/tone_schedule.h"

#include <algorithm>

namespace rovenda {

void ToneSchedule::advance(SoundQueue& queue, double now, const Emit& emit) {
    // The loudspeaker fell silent, or the timeline fell behind the listener (the page
    // got no turn for a while): what comes next starts as soon as it can be heard, but
    // never over the end of what is already scheduled.
    if (idle_ || cursor_ < now) {
        if (queue.size() == 0) {
            idle_ = true;
            return;
        }
        cursor_ = std::max(cursor_, now + lead_);
        idle_ = false;
    }
    const double seconds = now + horizon_ - cursor_;
    if (seconds <= 0) return;
    queue.play(seconds, [&](int frequency, double length) {
        if (frequency < 0) {
            idle_ = true;  // ran dry: the rest of the stretch is the speaker off
            return;
        }
        emit(cursor_, frequency, length);
        cursor_ += length;
    });
}

}  // namespace rovenda
