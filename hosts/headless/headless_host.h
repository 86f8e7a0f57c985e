#pragma once

#include "formats/recording.h"
#include "services/errors.h"
#include "services/host.h"

namespace rovenda {

// Runs a recording with no window and no sound device, as fast as the machine allows:
// nothing waits, the queue plays out at once.
class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(Recording recording) : script_(std::move(recording)) {}

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        if (interrupted()) throw Interrupted{interruptedStatus};
        script_.deliverKeys(read, keyboard);
    }

    // Ctrl+C or a termination request from now on ends the run at its next keyboard read,
    // so that the outputs' temporary files are removed rather than left behind.
    static void catchInterrupts();
    static bool interrupted();
    // The exit status of an interrupted run: the shell's for a death by SIGINT.
    static constexpr int interruptedStatus = 130;
    void hold(const Screen&) override {}
    std::int32_t timeOfDay() override { return script_.timeOfDay(); }

private:
    ReplayScript script_;
};

}  // namespace rovenda
