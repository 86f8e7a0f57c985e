#pragma once

#include <stdexcept>
#include <string>

namespace rovenda {

// The ways a run leaves the game's call stack. The services throw them; only the
// program runner catches them. The game's own logic never throws or catches.

// The restart service: start the program again from its first step.
struct RestartProgram {};

// The program ends with this exit status (the stop notice, the end of a replay, the
// window closed by the player).
struct ProgramExit {
    int status = 0;
};

// The host ends the run on a signal (a terminal's Ctrl+C, a termination request). The
// program ends with `status`, the shell's for a death by that signal.
struct Interrupted {
    int status = 0;
};

// A run-time error of a service: "Illegal function call" or "Overflow". The program ends
// with the message on the screen and on standard error.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A recording that cannot go on (no time reading left). Ends the run with status 2.
struct RecordingExhausted : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr const char* illegalFunctionCall = "Illegal function call";
inline constexpr const char* overflowMessage = "Overflow";

// Exit status of a run that ended in a fatal error.
inline constexpr int fatalErrorStatus = 3;
// Exit status of bad command-line input, a bad recording or an output that cannot be written.
inline constexpr int usageErrorStatus = 2;
inline constexpr int recordingErrorStatus = 2;

[[noreturn]] inline void illegalCall() { throw FatalError(illegalFunctionCall); }

}  // namespace rovenda
