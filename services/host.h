#pragma once

#include <cstdint>

#include "services/sound_queue.h"

namespace rovenda {

class Keyboard;
class Screen;

// Which of the game's four keys its key prompt is asking for; `none` once it has its key.
enum class KeyChoice { none, right, left, serve, sound };

// What the old machine's hardware did for the services: key presses, the time of day,
// a place to show the screen, a loudspeaker and the passing of time. Hosts (the desktop
// window, the web page, headless replays) are interchangeable behind this one interface.
class Host {
public:
    virtual ~Host() = default;

    // Keyboard read number `read` is about to look at the buffer: put the keys that
    // arrived since the last read into it. May end the run (throw ProgramExit or
    // Interrupted).
    virtual void deliverKeys(std::uint64_t read, Keyboard& keyboard) = 0;

    // A read found the buffer empty: show the screen if it changed and hold until the
    // next tick of the pace clock.
    virtual void hold(const Screen& screen) = 0;

    // The time of day in hundredths of a second since midnight.
    virtual std::int32_t timeOfDay() = 0;

    // The machine's play queue, handed over once when the machine is built and taken
    // back (nullptr) when it goes. A host whose loudspeaker plays in the background
    // reads the queue from here; it calls this base too.
    virtual void connectSound(SoundQueue* queue) { sound_ = queue; }

    // The machine's screen, handed over once when the machine is built, before the game's
    // first step: a host that shows the screen of a run before its first hold (a run made
    // again, to be shown from its start) takes it from here.
    virtual void connectScreen(const Screen& /*screen*/) {}

    // A service waits for the sound queue (room in it, or its playing out): let a moment
    // of queue time pass, showing the screen and taking keys meanwhile. A host without a
    // clock of its own lets the whole queue play out at once.
    virtual void waitForSound(const Screen& /*screen*/, Keyboard& /*keyboard*/) {
        if (sound_ != nullptr) sound_->playOut();
    }

    // The number prompt starts (true) or ends (false) reading a typed line. A host whose
    // player has no keyboard (touch controls, a pad) offers the line's keys meanwhile;
    // nothing the game sees depends on it. Must not throw: it is also called while a read
    // inside the line unwinds.
    virtual void lineEntry(bool /*typing*/) noexcept {}

    // The key prompt starts asking for one of the game's keys (`which`), or has it
    // (`none`). A host whose player has no keyboard says which of its controls to press
    // now; nothing the game sees depends on it. Must not throw, as lineEntry.
    virtual void keyChoice(KeyChoice /*which*/) noexcept {}

    // The program is about to end: show the final screen.
    virtual void finish(const Screen& /*screen*/) {}

protected:
    SoundQueue* connectedSound() const { return sound_; }

private:
    SoundQueue* sound_ = nullptr;
};

}  // namespace rovenda
