#pragma once

#include <string_view>

#include "services/machine.h"

namespace rovenda {

// The tone service: `frequency` Hz (0 a silent tone, else 37 to 32767) for `duration`
// clock ticks of 1/18.2 s (0 to 65535). Duration 0 stops the sound and empties the queue.
void tone(Machine& m, int frequency, float duration);

// The music-string service: queues the notes of `text` and, when the mode in force at
// its end is foreground, waits until they have nearly played out. A text outside the
// notation is a fatal call error before anything of it is queued.
void playMusic(Machine& m, std::string_view text);

// Waits until the queue has nearly played out (at most its last entry in its last
// period of the queue clock).
void waitForQueue(Machine& m);

// The sound stopped and the music state back at its start values.
void resetSound(Machine& m);

// The frequency of a note (0 = C to 11 = B) in an octave (0 to 6).
int noteFrequency(int note, int octave);
// Queue units of a note of length n at tempo t.
int noteUnits(int length, int tempo);

}  // namespace rovenda
