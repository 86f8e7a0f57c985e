/*
 * Converts the key repeat setting from text, refusing malformed or out-of-range input, and back to
 * the same text form.
 */
#include "hosts/core/host_settings.h"

#include <cstdlib>
#include <sstream>

namespace rovenda {

std::optional<KeyRepeat> keyRepeatFromText(const std::string& text) {
    // Keeps the default delay and rate, so every "off" compares equal.
    if (text == "off") return KeyRepeat{false, KeyRepeat{}.delayMs, KeyRepeat{}.rate};
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string delayText = text.substr(0, comma), rateText = text.substr(comma + 1);
    char* end = nullptr;
    const long delay = std::strtol(delayText.c_str(), &end, 10);
    // Catches an empty number and trailing characters: "250ms" stops at the "m" and is refused.
    if (end == delayText.c_str() || *end != '\0' || delay < KeyRepeat::minDelayMs ||
        delay > KeyRepeat::maxDelayMs)
        return std::nullopt;
    const double rate = std::strtod(rateText.c_str(), &end);
    // Negating the accepted range also refuses a NaN, which strtod reads from "nan" and which
    // fails both comparisons.
    if (end == rateText.c_str() || *end != '\0' ||
        !(rate >= KeyRepeat::minRate && rate <= KeyRepeat::maxRate))
        return std::nullopt;
    return KeyRepeat{true, static_cast<int>(delay), rate};
}

std::string keyRepeatText(const KeyRepeat& repeat) {
    if (!repeat.on) return "off";
    std::ostringstream out;
    out << repeat.delayMs << ',' << repeat.rate;
    return out.str();
}

}  // namespace rovenda
