#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace rovenda {

enum class AspectMode { classic, square };

// How a held key repeats: after `delayMs`, `rate` times a second; or not at all.
struct KeyRepeat {
    bool on = true;
    int delayMs = 250;
    double rate = 30;

    // The PC keyboard's ranges.
    static constexpr int minDelayMs = 250;
    static constexpr int maxDelayMs = 1000;
    static constexpr double minRate = 2;
    static constexpr double maxRate = 30;

    friend bool operator==(const KeyRepeat&, const KeyRepeat&) = default;
};

// "DELAY,RATE" (whole milliseconds, a number a second) or "off", within the PC
// keyboard's ranges; nothing when it is neither. The command line and the settings
// file both take this form.
inline std::optional<KeyRepeat> parseKeyRepeat(const std::string& text) {
    if (text == "off") return KeyRepeat{false, KeyRepeat{}.delayMs, KeyRepeat{}.rate};
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string delayText = text.substr(0, comma), rateText = text.substr(comma + 1);
    char* end = nullptr;
    const long delay = std::strtol(delayText.c_str(), &end, 10);
    if (end == delayText.c_str() || *end != '\0' || delay < KeyRepeat::minDelayMs ||
        delay > KeyRepeat::maxDelayMs)
        return std::nullopt;
    const double rate = std::strtod(rateText.c_str(), &end);
    if (end == rateText.c_str() || *end != '\0' ||
        !(rate >= KeyRepeat::minRate && rate <= KeyRepeat::maxRate))
        return std::nullopt;
    return KeyRepeat{true, static_cast<int>(delay), rate};
}

// How the window host shows the game: what the command line sets for it. `given` says
// which of the settings the command line named: those win over the settings file.
struct WindowOptions {
    AspectMode aspect = AspectMode::classic;
    bool integerScale = false;
    int scale = 0;  // 0: the default window size
    bool fullscreen = false;
    bool mute = false;
    double speed = 1.0;
    int volume = 100;  // percent of the full level
    KeyRepeat keyRepeat;

    struct Given {
        bool aspect = false;
        bool integerScale = false;
        bool scale = false;
        bool fullscreen = false;
        bool volume = false;
        bool keyRepeat = false;
    } given;
};

}  // namespace rovenda
