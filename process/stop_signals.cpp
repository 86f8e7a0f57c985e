#include "process/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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
    if (wakeWrite >= 0) {
        const int saved = errno;
        // Non-blocking: a pipe full of earlier requests wakes a wait already.
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite, "", 1);
        errno = saved;
    }
    if (endAtOnce != 0) {
        static constexpr char message[] = "rovenda: interrupted\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(stopStatus(signal));
    }
}

}  // namespace

void catchStopSignals() {
    endAtOnce = 1;
    if (wakeRead < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = ends[0];
            wakeWrite = ends[1];
        }
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns, so that nothing waits past a request.
    action.sa_flags = 0;
    static constexpr int stops[] = {SIGHUP, SIGINT, SIGTERM};
    for (const int signal : stops) sigaddset(&action.sa_mask, signal);
    for (const int signal : stops) ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void noteStopSignals() { endAtOnce = 0; }

int stopSignal() { return requested; }

int stopSignalWakeFd() { return wakeRead; }

}  // namespace rovenda
