#pragma once

#include "formats/recording.h"
#include "formats/replay_script.h"
#include "services/errors.h"
#include "services/host.h"

namespace rovenda {

// Runs a recording with no window and no sound device, as fast as the machine allows:
// nothing waits, the queue plays out at once.
class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(const Recording& recording) : script_(recording) {}

    // A request to end (SIGHUP, SIGINT, SIGTERM) takes effect at the next read: every
    // flight step makes one, so a long run ends at once too.
    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override;

    void hold(const Screen&) override {}
    // The queue is played out here, on the game's thread, with no lock.
    void connectSound(SoundQueue* queue) override {
        if (queue != nullptr) queue->playedOnTheGamesThread();
        Host::connectSound(queue);
    }
    std::int32_t timeOfDay() override { return script_.timeOfDay(); }

private:
    ReplayScript script_;
};

}  // namespace rovenda
