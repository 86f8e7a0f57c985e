#pragma once

#include <cstdint>

#include "services/sound_queue.h"

namespace rovenda {

// The loudspeaker as an audio device hears it: plays the sound queue into 16-bit mono
// samples, each tone a band-limited square wave of its frequency for exactly its length
// on the queue clock (to the sample: fractions of a sample carry over), each silence and
// the speaker switched off as quiet. The phase runs on across entries, so a tone
// continued by an entry of the same frequency goes on without a seam.
class SquareSynth {
public:
    // `volume` is the height of the square as a fraction of full scale.
    explicit SquareSynth(int sampleRate, double volume = 0.2);

    // Plays the next count / sampleRate seconds of the queue into `out`.
    void render(SoundQueue& queue, std::int16_t* out, int count);

private:
    void emit(int frequency, double seconds);
    double sample(int frequency);

    int rate_;
    double amplitude_;
    double phase_ = 0;  // in periods, 0 to 1
    double carry_ = 0;  // queue time not yet written, in samples (less than one)
    std::int16_t* out_ = nullptr;
    int left_ = 0;
};

}  // namespace rovenda
