#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace rovenda {

// One entry of the play queue: a tone of `frequency` Hz, or a silence (frequency 0),
// lasting `units` units of 1.5 periods of the queue clock.
struct SoundEntry {
    int frequency = 0;
    std::uint32_t units = 0;
};

// The play queue of the loudspeaker: at most 38 entries, the first of them the one
// playing. The game's thread adds entries; whoever stands in for the timer (the audio
// callback, a wall clock, or a headless run that plays everything at once) takes time
// off the front. This is the only state shared between threads.
class SoundQueue {
public:
    static constexpr int capacity = 38;
    // The queue clock and the length of one unit.
    static constexpr double clockHz = 582.6;
    static constexpr double unitsPerSecond = clockHz / 1.5;

    // Adds an entry behind what is queued; false when the queue is full.
    bool push(SoundEntry entry);
    // Silences the loudspeaker and empties the queue.
    void clear();

    bool full() const;
    int size() const;
    // Nothing queued. Without the lock: for a queue played on the game's own thread.
    bool emptyOnTheGamesThread() const { return count_ == 0; }
    // At most one entry left, and that one in its last period of the queue clock.
    bool nearlyPlayedOut() const;

    // Plays `seconds` of queue time: calls piece(frequency, seconds) for each stretch of
    // one entry (frequency 0 for silences), then, if the queue runs dry, once more with
    // frequency -1 for the rest (the loudspeaker off). Called by the timer's stand-in.
    template <class Piece>
    void play(double seconds, Piece&& piece);

    // Plays everything at once (headless runs).
    void playOut() { clear(); }

    // Says that the queue is played on the game's own thread (a headless or a video run):
    // its calls then take no lock. Called, if at all, before anything is queued.
    void playedOnTheGamesThread() { locked_ = false; }

    // The entries queued, numbered in the order they were pushed (the first ever pushed is
    // 0): `first` is the one playing, `end` the number the next push gets. The numbers of
    // the entries that left the queue, played or cleared, are those below `first`.
    struct Numbers {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
    };
    // A look ahead that changes nothing: calls visit(entry) for each queued entry numbered
    // `from` or later, in order, and returns the numbers of what is queued.
    template <class Visit>
    Numbers look(std::uint64_t from, Visit&& visit) const;
    Numbers numbers() const;

private:
    // The mutex held, unless the queue is played on the game's own thread.
    std::unique_lock<std::mutex> guard() const {
        return locked_ ? std::unique_lock<std::mutex>(mutex_) : std::unique_lock<std::mutex>();
    }

    mutable std::mutex mutex_;
    bool locked_ = true;
    std::array<SoundEntry, capacity> entries_{};
    int first_ = 0;
    int count_ = 0;
    double remaining_ = 0;      // seconds left of the first entry
    std::uint64_t pushed_ = 0;  // entries ever pushed
};

template <class Visit>
SoundQueue::Numbers SoundQueue::look(std::uint64_t from, Visit&& visit) const {
    const auto lock = guard();
    const Numbers numbers{pushed_ - static_cast<std::uint64_t>(count_), pushed_};
    for (std::uint64_t n = from > numbers.first ? from : numbers.first; n < numbers.end; ++n) {
        const std::uint64_t at =
            (static_cast<std::uint64_t>(first_) + n - numbers.first) % capacity;
        visit(entries_[static_cast<std::size_t>(at)]);
    }
    return numbers;
}

template <class Piece>
void SoundQueue::play(double seconds, Piece&& piece) {
    const auto lock = guard();
    while (seconds > 0 && count_ > 0) {
        const double take = remaining_ < seconds ? remaining_ : seconds;
        piece(entries_[static_cast<std::size_t>(first_)].frequency, take);
        remaining_ -= take;
        seconds -= take;
        if (remaining_ <= 1e-12) {
            first_ = (first_ + 1) % capacity;
            --count_;
            remaining_ =
                count_ > 0 ? entries_[static_cast<std::size_t>(first_)].units / unitsPerSecond : 0;
        }
    }
    if (seconds > 0) piece(-1, seconds);
}

}  // namespace rovenda
