#pragma once

#include <cmath>

#include "services/errors.h"

namespace rovenda {

// A single passed where the machine needs a whole number: rounded to nearest, ties to
// even. Values beyond the 16-bit range are an overflow. Exact in double: every single is a
// double, and the nearest whole number of a double is a double.
inline long toInteger(float value) {
    const double rounded = std::nearbyint(static_cast<double>(value));
    if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw FatalError(overflowMessage);
    return static_cast<long>(rounded);
}

}  // namespace rovenda
