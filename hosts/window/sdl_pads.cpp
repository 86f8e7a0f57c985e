#include "hosts/window/sdl_pads.h"

#include <SDL.h>

#include <algorithm>
#include <optional>

namespace rovenda {

namespace {

std::optional<PadButton> padButton(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::south;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::east;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::west;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::north;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::right;
    default: return std::nullopt;
    }
}

double axis(Sint16 value) { return value < 0 ? value / 32768.0 : value / 32767.0; }

}  // namespace

SdlPads::~SdlPads() {
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlPads::open() {
    if (subsystem_) return;
    // The pads' events come whether or not the window has the focus: a window that never
    // had it (a bare X server) plays on, and one that lost it pauses, which drops them.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    subsystem_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

bool SdlPads::handle(const SDL_Event& event, PadSet& pads, bool lineTyped, Clock::time_point now,
                     std::vector<std::string>& typed) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: {
        SDL_GameController* c = SDL_GameControllerOpen(event.cdevice.which);
        if (c == nullptr) return true;
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        if (pads_.contains(id)) {
            // Announced twice (at the start SDL may): it is open already.
            SDL_GameControllerClose(c);
            return true;
        }
        pads_.emplace(id, Pad{c, PadState{}});
        pads.update(id, PadState{}, lineTyped, now, typed);
        return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
        const auto it = pads_.find(event.cdevice.which);
        if (it == pads_.end()) return true;
        // What it held comes up and types nothing more; the other pads go on as they were.
        SDL_GameControllerClose(it->second.controller);
        pads.gone(it->first);
        pads_.erase(it);
        return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        const auto it = pads_.find(event.cbutton.which);
        const auto button = padButton(event.cbutton.button);
        if (it == pads_.end() || !button) return true;
        it->second.state.set(*button, event.type == SDL_CONTROLLERBUTTONDOWN);
        pads.update(it->first, it->second.state, lineTyped, now, typed);
        return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
        const auto it = pads_.find(event.caxis.which);
        if (it == pads_.end()) return true;
        if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
            it->second.state.stickX = axis(event.caxis.value);
        else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
            it->second.state.stickY = axis(event.caxis.value);
        else
            return true;
        pads.update(it->first, it->second.state, lineTyped, now, typed);
        return true;
    }
    default: return false;
    }
}

void SdlPads::releaseAll(PadSet& pads) {
    for (auto& [id, pad] : pads_) pad.state = PadState{};
    pads.releaseAll();
}

}  // namespace rovenda
