#pragma once

namespace rovenda {

// The requests to end that come from outside the program: SIGHUP, SIGINT and SIGTERM.
//
// Until the outputs are open, nothing would be left behind by ending, so a request ends
// the program there and then (even inside a blocked open of a pipe). Once they are open, a
// request is only noted, and the host ends the run at its next chance, so that every
// output is completed or removed as the run's end demands.
//
// Writes into a closed pipe and beyond the file size limit fail as errors of their file
// rather than killing the program: SIGPIPE and SIGXFSZ are ignored.
void catchStopSignals();
// From now on a request is only noted.
void noteStopSignals();
// The signal last requested, or 0.
int stopSignal();
// A descriptor that turns readable when a request comes, whichever thread the signal
// reaches, for a wait (poll) that must end at once; -1 before catchStopSignals.
int stopSignalWakeFd();
// The exit status of a program ended by `signal`: the shell's for a death by it.
constexpr int stopStatus(int signal) { return 128 + signal; }

}  // namespace rovenda
