#pragma once

#include <cstdint>

#include "services/host.h"
#include "services/keyboard.h"
#include "services/observer.h"
#include "services/screen.h"
#include "services/sound_queue.h"

namespace rovenda {

// The music state of the music-string service.
struct MusicState {
    bool foreground = true;
    int tempo = 120;
    int length = 4;
    int octave = 4;
};

// The old machine as the services see it: its display, keyboard buffer, play queue,
// music state and generator state, and the host that stands in for its hardware. The
// game reaches all of it only through the service functions.
struct Machine {
    Machine(Host& h, RunObserver& o) : host(h), events(o), keyboard(&o) {
        host.connectSound(&sound);
        host.connectScreen(screen);
    }
    ~Machine() { host.connectSound(nullptr); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Host& host;
    RunObserver& events;
    Screen screen;
    Keyboard keyboard;
    SoundQueue sound;
    MusicState music;
    std::uint32_t randomState = 0x050000;
};

}  // namespace rovenda
