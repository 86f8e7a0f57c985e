#pragma once

#include "services/machine.h"

namespace rovenda {

// The next number of the generator, 0 <= r < 1, a multiple of 2^-24.
float nextRandom(Machine& m);
// Seeds the generator from v: the two high 16-bit words of v as a double, XORed, go into
// bits 8 to 23 of the state; the low byte stays.
void seedRandom(Machine& m, float v);

}  // namespace rovenda
