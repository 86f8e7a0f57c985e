#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/machine.h"

namespace rovenda {

// "HH:MM:SS" for a time of day in hundredths of a second since midnight: the seconds
// rounded, the carry running on into the hours, which do not wrap (24:00:00).
std::string timeText(std::int32_t centiseconds);

// The time text of the host's clock now; every reading is reported to the observers.
std::string timeText(Machine& m);

// The last n characters of the text (all of it when n is at least its length).
std::string rightPart(std::string_view text, std::size_t n);

// The number at the start of the text, read as the number prompt reads it; 0 when none.
float numericValue(std::string_view text);

}  // namespace rovenda
