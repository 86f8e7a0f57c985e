#pragma once

#include <functional>

#include "services/sound_queue.h"

namespace rovenda {

// Plays the sound queue onto an audio timeline that runs ahead of the listener: at each
// turn of the host the queue time up to `horizon` seconds past the audio clock is taken
// off the queue and handed on as tones, each at its exact place on the timeline. Entries
// follow one another without a gap or an overlap as long as turns come less than
// `horizon` apart; an entry that finds the loudspeaker idle (or the timeline run out)
// starts `lead` seconds after the turn that finds it, the least the audio output needs
// to start it on time.
class ToneSchedule {
public:
    // A stretch of sound: `frequency` Hz (0 for silence) from `start` for `seconds`, in
    // the audio clock's seconds.
    using Emit = std::function<void(double start, int frequency, double seconds)>;

    ToneSchedule(double horizon, double lead) : horizon_(horizon), lead_(lead) {}

    // One turn at audio time `now`.
    void advance(SoundQueue& queue, double now, const Emit& emit);

    // Where the next tone would start; the end of what was scheduled.
    double end() const { return cursor_; }

private:
    double horizon_;
    double lead_;
    double cursor_ = 0;
    bool idle_ = true;
};

}  // namespace rovenda
