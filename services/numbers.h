#pragma once

#include <cmath>

#include "services/errors.h"

namespace rovenda {

// A single passed where the machine needs a whole number: rounded to nearest, ties to
// even. Values beyond the 16-bit range are an overflow.
inline long toInteger(float value) {
    const long double rounded = std::nearbyint(static_cast<long double>(value));
    if (!(rounded >= -32768.0L && rounded <= 32767.0L)) throw FatalError(overflowMessage);
    return static_cast<long>(rounded);
}

}  // namespace rovenda
