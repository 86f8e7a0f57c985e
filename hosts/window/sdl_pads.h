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
// and dropped when it goes; what each does is handed to the host's pads (PadSet,
// hosts/core/pad.h), which give their keys.
class SdlPads {
public:
    using Clock = PadSet::Clock;

    SdlPads() = default;
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;
    ~SdlPads();

    // Starts SDL's game controllers; the pads already there come as events.
    void open();

    // Takes a pad's event (connected, removed, a button, a stick) into `pads`: the keys it
    // typed are appended to `typed`. False for any other event.
    bool handle(const SDL_Event& event, PadSet& pads, bool lineTyped, Clock::time_point now,
                std::vector<std::string>& typed);
    // Everything held comes up (the window lost the focus, the game paused): a button
    // still down acts only when pressed again.
    void releaseAll(PadSet& pads);

private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        PadState state;
    };

    bool subsystem_ = false;
    std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace rovenda
