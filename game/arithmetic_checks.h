#pragma once

#include <cfloat>
#include <limits>

// What the game's arithmetic relies on, checked where the compiler can tell: singles and
// doubles in the IEEE binary formats with subnormals, and every float and double
// expression evaluated in its own type (no wider intermediates the rounding reasoning
// does not count on).
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<float>::digits == 24,
              "singles must be IEEE binary32");
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "doubles must be IEEE binary64");
static_assert(std::numeric_limits<float>::has_denorm == std::denorm_present &&
                  std::numeric_limits<double>::has_denorm == std::denorm_present,
              "subnormal numbers must exist");
static_assert(FLT_EVAL_METHOD == 0, "float and double must be evaluated in their own precision");
static_assert(FLT_RADIX == 2, "binary floating point");

namespace rovenda {

// What only the running machine can tell: rounding to nearest, subnormals neither flushed
// to zero nor read as zero, no multiply-add fused into one rounding. Null when all holds,
// else what does not.
const char* arithmeticFault();

}  // namespace rovenda
