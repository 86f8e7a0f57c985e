#include "hosts/web/tone_schedule.h"

#include <algorithm>
#include <array>

namespace rovenda {

namespace {

// Queue time played past the end of the last entry, when all of it is due, so that the
// rounding of the sums on the timeline never leaves a sliver of an entry in the queue.
constexpr double slack = 1e-6;

}  // namespace

void ToneSchedule::advance(SoundQueue& queue, double now, const Emit& emit, const Cut& cut) {
    std::array<SoundEntry, SoundQueue::capacity> fresh{};
    std::size_t count = 0;
    const SoundQueue::Numbers numbers =
        queue.look(handed_, [&](const SoundEntry& entry) { fresh.at(count++) = entry; });
    // Between turns the entry playing changes only when the queue is emptied: what was
    // handed on beyond where the queue had got to is not to be heard.
    if (numbers.first > first_) {
        if (end_ > played_) cut(played_);
        end_ = played_;
        first_ = numbers.first;
        handed_ = std::max(handed_, first_);
    }
    if (count > 0) {
        // Entries pushed behind ones still queued follow them at once, unless the timeline
        // fell behind the listener (the page got no turn for a while): then, as after
        // silence, they start as soon as they can be heard. What is still queued of the
        // earlier ones has been heard by then.
        if (first_ == handed_ || end_ < now) {
            if (first_ < handed_ && end_ > played_) queue.play(end_ - played_, [](int, double) {});
            end_ = std::max(end_, now + lead_);
            played_ = end_;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const double seconds = fresh.at(i).units / SoundQueue::unitsPerSecond;
            emit(end_, fresh.at(i).frequency, seconds);
            end_ += seconds;
        }
        handed_ = numbers.end;
    }
    // The queue goes as far as what is heard `lead` from now; all of it when that is past
    // the end of the timeline (everything queued was handed on by now).
    const double until = now + lead_;
    if (until >= end_) {
        if (queue.size() > 0) queue.play(end_ - played_ + slack, [](int, double) {});
        played_ = end_;
    } else if (until > played_) {
        queue.play(until - played_, [](int, double) {});
        played_ = until;
    }
    first_ = queue.numbers().first;
}

}  // namespace rovenda
