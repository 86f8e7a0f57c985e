#pragma once

#include <cstdint>
#include <functional>

#include "services/sound_queue.h"

namespace rovenda {

// Plays the sound queue onto an audio timeline. Each entry is handed on as a tone, at its
// exact place on the timeline, at the first turn of the host that finds it queued, so
// entries follow one another without a gap or an overlap however far apart the turns
// come; but the queue itself is played only as far as the listener will hear `lead`
// seconds from now, so what the game sees of the queue (how full it is, whether it has
// nearly played out) follows what is heard. An entry that finds the loudspeaker idle
// starts `lead` seconds after the turn that finds it, the least the audio output needs
// to start it on time. When the queue is emptied, what was handed on and lies ahead of
// where the queue had got to is cut.
//
// Only this schedule plays the queue, from the thread that also fills it.
class ToneSchedule {
public:
    // A stretch of sound: `frequency` Hz (0 for silence) from `start` for `seconds`, in
    // the audio clock's seconds.
    using Emit = std::function<void(double start, int frequency, double seconds)>;
    // Nothing handed on is to sound from `from` on (the audio clock's seconds).
    using Cut = std::function<void(double from)>;

    explicit ToneSchedule(double lead) : lead_(lead) {}

    // One turn at audio time `now`.
    void advance(SoundQueue& queue, double now, const Emit& emit, const Cut& cut);

    // The end of what was handed on: where the next tone would start, if it follows.
    double end() const { return end_; }

private:
    double lead_;
    double played_ = 0;         // the queue has played up to here
    double end_ = 0;            // the end of what was handed on
    std::uint64_t first_ = 0;   // the number of the entry playing, as the last turn left it
    std::uint64_t handed_ = 0;  // the entries numbered below this were handed on
};

}  // namespace rovenda
