#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "services/errors.h"

namespace rovenda {

// The overflow of a whole number, out of line, so that the conversion stays small enough
// to be inlined where the drawing services convert their coordinates.
[[noreturn, gnu::noinline, gnu::cold]] inline void overflowError() {
    throw FatalError(overflowMessage);
}

// A single passed where the machine needs a whole number: rounded to nearest, ties to
// even. Values beyond the 16-bit range are an overflow. Exact in double: every single is a
// double. The whole numbers -32768 to 32767 are the nearest of exactly the doubles from
// -32768.5 up to, not including, 32767.5 (a half goes to the even neighbour: -32768.5 to
// -32768, 32767.5 to 32768), so the range is judged before rounding; a NaN is outside it.
// The rounding is then the conversion in the current rounding mode, to nearest (the
// program checks at start that it is): one instruction where there is one, rather than
// a library call.
inline long toInteger(float value) {
    const double v = static_cast<double>(value);
    if (!(v >= -32768.5 && v < 32767.5)) overflowError();
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(v));
#else
    return std::lrint(v);
#endif
}

}  // namespace rovenda
