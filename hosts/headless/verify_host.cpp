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

namespace {

// Apart, so that a hold of a silent queue (most of them) is a few instructions.
[[gnu::noinline]] void playTick(SoundQueue& queue) {
    queue.play(1.0 / PaceClock::ticksPerSecond, [](int, double) {});
}

}  // namespace

// Most reads find the queue silent, and a tick of a silent queue plays nothing.
void VerifyHost::hold(const Screen&) {
    ++ticks_;
    SoundQueue* queue = connectedSound();
    if (queue != nullptr && !queue->emptyOnTheGamesThread()) playTick(*queue);
}

// The window looks at the queue again within a few milliseconds; one period of the queue
// clock a look keeps the measure as close as the queue itself can tell. The game waits
// for room in a full queue or for the queue to play out, and nothing but the looks
// changes the queue meanwhile: the looks are made here, one by one as the window makes
// them, until an entry has left or the queue is nearly played out, so the game's loop
// comes back once for what would be many turns.
void VerifyHost::waitForSound(const Screen&, Keyboard&) {
    constexpr double look = 1.0 / SoundQueue::clockHz;
    SoundQueue* queue = connectedSound();
    if (queue == nullptr) {
        waited_ += look;
        return;
    }
    const int queued = queue->size();
    do {
        waited_ += look;
        queue->play(look, [](int, double) {});
    } while (queue->size() == queued && !queue->nearlyPlayedOut());
}

}  // namespace rovenda
