#pragma once

#include "platform/recording.h"
#include "services/host.h"
#include "services/sound_queue.h"

namespace rovenda {

// Runs a recording with no window and no sound device, as fast as the machine allows:
// nothing waits, the queue plays out at once.
class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(Recording recording) : script_(std::move(recording)) {}

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        script_.deliverKeys(read, keyboard);
    }
    void hold(const Screen&) override {}
    void waitForSound(const Screen&, SoundQueue& queue, Keyboard&) override { queue.playOut(); }
    std::int32_t timeOfDay() override { return script_.timeOfDay(); }

private:
    ReplayScript script_;
};

}  // namespace rovenda
