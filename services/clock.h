#pragma once

#include <cstdint>
#include <string>

#include "services/machine.h"

namespace rovenda {

// "HH:MM:SS" for a time of day in hundredths of a second since midnight: the seconds
// rounded, the carry running on into the hours, which do not wrap (24:00:00).
std::string timeText(std::int32_t centiseconds);

// The time text of the host's clock now; every reading is reported to the observers.
std::string timeText(Machine& m);

}  // namespace rovenda
