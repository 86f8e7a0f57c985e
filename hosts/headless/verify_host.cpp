#include "hosts/headless/verify_host.h"

#include "process/stop_signals.h"
#include "services/errors.h"

namespace rovenda {

void VerifyHost::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    if (const int signal = stopSignal()) throw Interrupted{stopStatus(signal)};
    script_.deliverKeys(read, keyboard);
}

void VerifyHost::connectSound(SoundQueue* queue) {
    if (queue != nullptr) queue->playedOnTheGamesThread();
    Host::connectSound(queue);
}

void VerifyHost::hold(const Screen&) {
    ++ticks_;
    if (SoundQueue* queue = connectedSound())
        queue->play(1.0 / PaceClock::ticksPerSecond, [](int, double) {});
}

// The window looks at the queue again within a few milliseconds; one period of the queue
// clock a look keeps the measure as close as the queue itself can tell.
void VerifyHost::waitForSound(const Screen&, Keyboard&) {
    constexpr double look = 1.0 / SoundQueue::clockHz;
    waited_ += look;
    if (SoundQueue* queue = connectedSound()) queue->play(look, [](int, double) {});
}

}  // namespace rovenda
