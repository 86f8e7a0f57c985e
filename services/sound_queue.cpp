/*
 * The operations of a ring of sound entries that both threads may use, each taking the guard
 * first. Pushes add behind the count, while the play template in the header takes time off the
 * front.
 */
#include "services/sound_queue.h"

namespace rovenda {

bool SoundQueue::push(SoundEntry entry) {
    const auto lock = guard();
    if (count_ == capacity) return false;
    entries_[static_cast<std::size_t>((first_ + count_) % capacity)] = entry;
    // Only the front entry has a running clock; play loads the next one's when it comes up.
    if (count_ == 0) remaining_ = entry.units / unitsPerSecond;
    ++count_;
    ++pushed_;
    return true;
}

void SoundQueue::clear() {
    const auto lock = guard();
    count_ = 0;
    first_ = 0;
    remaining_ = 0;
}

bool SoundQueue::full() const {
    const auto lock = guard();
    return count_ == capacity;
}

int SoundQueue::size() const {
    const auto lock = guard();
    return count_;
}

bool SoundQueue::nearlyPlayedOut() const {
    const auto lock = guard();
    return count_ == 0 || (count_ == 1 && remaining_ <= 1.0 / clockHz);
}

SoundQueue::Numbers SoundQueue::numbers() const {
    const auto lock = guard();
    return {pushed_ - static_cast<std::uint64_t>(count_), pushed_};
}

}  // namespace rovenda
