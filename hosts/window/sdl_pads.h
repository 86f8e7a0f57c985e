#pragma once

#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "hosts/core/host_settings.h"
#include "hosts/core/pad.h"

namespace rovenda {

// The window's game pads, through SDL's game controller API (which knows the standard
// layout of most pads): every pad connected is taken, at the start or whenever it comes,
// and dropped when it goes, each with its own mapping to keys (hosts/core/pad.h), so one
// pad coming or going changes nothing of another's held buttons.
class SdlPads {
public:
    using Clock = PadKeys::Clock;

    explicit SdlPads(KeyRepeat repeat) : repeat_(repeat) {}
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;
    ~SdlPads();

    // Starts SDL's game controllers; the pads already there come as events.
    void open();

    // Takes a pad's event (connected, removed, a button, a stick): the keys it typed are
    // appended to `typed`. False for any other event.
    bool handle(const SDL_Event& event, bool lineTyped, Clock::time_point now,
                std::vector<std::string>& typed);
    // The repeats due of the directions held, and a change of the typed line.
    void turn(bool lineTyped, Clock::time_point now, std::vector<std::string>& typed);
    // Everything held comes up (the window lost the focus, the game paused).
    void releaseAll();

    bool any() const { return !pads_.empty(); }
    bool holding() const;
    // The value the pads' up and down chose for the typed line.
    int value() const { return value_; }

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        PadKeys keys;
        PadState state;
    };
    void update(Pad& pad, bool lineTyped, Clock::time_point now, std::vector<std::string>& typed);

    KeyRepeat repeat_;
    bool subsystem_ = false;
    std::map<SDL_JoystickID, Pad> pads_;
    int value_ = PadKeys::firstValue;
    bool lineTyped_ = false;
};

}  // namespace rovenda
