#pragma once

#include <cstdint>

#include "formats/recording.h"
#include "formats/replay_script.h"
#include "hosts/core/pace.h"
#include "services/host.h"

namespace rovenda {

// A headless replay that keeps the window's clock as it goes, so that it can say how long
// the game lasts when watched: a tick of the pace (a thirtieth of a second) at each read
// that finds no key, and the time the game waits for its sound queue, which plays on that
// clock rather than all at once. What the game does is the same as in any replay.
class VerifyHost final : public Host {
public:
    explicit VerifyHost(const Recording& recording) : script_(recording) {}

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override;
    void hold(const Screen& screen) override;
    void waitForSound(const Screen& screen, Keyboard& keyboard) override;
    std::int32_t timeOfDay() override { return script_.timeOfDay(); }
    // The queue is played here, on the game's thread, with no lock a step.
    void connectSound(SoundQueue* queue) override;

    // The game's length at its pace so far, in seconds.
    double seconds() const {
        return static_cast<double>(ticks_) / PaceClock::ticksPerSecond + waited_;
    }

private:
    ReplayScript script_;
    std::uint64_t ticks_ = 0;
    double waited_ = 0;
};

}  // namespace rovenda
