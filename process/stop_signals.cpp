#include "process/stop_signals.h"

#include <csignal>

#include "process/system.h"

namespace rovenda {

namespace {

// What a signal handler may touch: flags of this kind only.
volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t endAtOnce = 1;
// The pipe a request is written into, to wake a wait: its ends, made once.
int wakeRead = -1;
int wakeWrite = -1;

extern "C" void onStopSignal(int signal) {
    requested = signal;
    // Non-blocking: a pipe full of earlier requests wakes a wait already.
    if (wakeWrite >= 0) sys::writeFromHandler(wakeWrite, "", 1);
    if (endAtOnce != 0) {
        static constexpr char message[] = "rovenda: interrupted\n";
        sys::writeFromHandler(sys::standardError, message, sizeof message - 1);
        sys::endAtOnce(stopStatus(signal));
    }
}

}  // namespace

void catchStopSignals() {
    endAtOnce = 1;
    if (wakeRead < 0) sys::wakePipe(wakeRead, wakeWrite);
    sys::catchEndRequests(onStopSignal);
}

void noteStopSignals() { endAtOnce = 0; }

int stopSignal() { return requested; }

int stopSignalWakeFd() { return wakeRead; }

}  // namespace rovenda
