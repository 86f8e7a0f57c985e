/*
 * Formats times of day as clock text and reports those read from the host.
 */
#include "services/clock.h"

#include <cstdio>

namespace rovenda {

std::string timeText(std::int32_t centiseconds) {
    // Adding 50 rounds to the nearest second: 149 gives 1, 150 gives 2.
    const std::int32_t seconds = (centiseconds + 50) / 100;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::string timeText(Machine& m) {
    std::string text = timeText(m.host.timeOfDay());
    m.events.timeRead(text);
    return text;
}

}  // namespace rovenda
