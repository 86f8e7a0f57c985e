#pragma once

#include <optional>
#include <string>

namespace rovenda {

// What a player may set for an interactive host, the same for the window and the page,
// each with one default. The window takes these from its command line and its settings
// file, the page from its address.

enum class AspectMode { classic, square };

// How a held key repeats: after `delayMs`, `rate` times a second; or not at all. The
// default is the fastest the PC keyboard could be set to: a held paddle key moves the
// paddle at one step a tick after a quarter of a second.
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

// The key repeat's text form, "DELAY,RATE" (whole milliseconds, a number a second) or
// "off", within the PC keyboard's ranges; nothing when it is neither. The command line,
// the settings file and the page's address all take this form.
std::optional<KeyRepeat> keyRepeatFromText(const std::string& text);
std::string keyRepeatText(const KeyRepeat& repeat);

// The loudspeaker's square wave at volume 100, as a fraction of the output's full scale:
// loud enough beside other programs' sound, with room for the band-limited square's
// overshoot.
inline constexpr double fullVolume = 0.2;

// The output level of the square for `volumePercent` (0 to 100), or 0 when muted.
inline double volumeLevel(int volumePercent, bool mute) {
    return mute ? 0.0 : fullVolume * volumePercent / 100.0;
}

// The settings an interactive host takes. `given` says which of them the player named for
// this run (on the command line): those win over the window's settings file.
struct HostSettings {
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
