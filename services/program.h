#pragma once

#include <functional>
#include <string>

#include "services/machine.h"

namespace rovenda {

// The restart service: the sound stopped, the music state reset, and the program started
// again from its first step with every variable cleared. Does not return.
[[noreturn]] void restartProgram(Machine& m);

// The stop service: the stop notice, "Hit any key to return to system", one key, and the
// program ends with exit status 0. Does not return.
[[noreturn]] void stopProgram(Machine& m);

// How a run ended.
enum class RunEnd {
    exited,              // the program ended itself, or the host ended it as a player would
    interrupted,         // a signal ended it
    fatalError,          // a service's fatal call error
    recordingExhausted,  // the recording had no time reading left
};

struct RunResult {
    RunEnd end = RunEnd::exited;
    int status = 0;     // the exit status
    std::string error;  // the fatal error's message, or the reason a recording gave out
};

// Runs `program` (which starts with a cleared state each time it is called) until it
// ends: restarts run it again; the stop service, a fatal error or the host end it.
RunResult runProgram(Machine& m, const std::function<void()>& program);

}  // namespace rovenda
