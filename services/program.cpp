#include "services/program.h"

#include "services/errors.h"
#include "services/input.h"
#include "services/sound.h"
#include "services/text.h"

namespace rovenda {

namespace {

// The place shown in the stop notice: segment and offset of the stop in the program.
constexpr const char* stopAddress = "0F2A:01B6";

}  // namespace

void restartProgram(Machine&) { throw RestartProgram{}; }

void stopProgram(Machine& m) {
    printLineEnd(m);
    printText(m, "STOP in module ROVENDA2 at address ");
    printText(m, stopAddress);
    printLineEnd(m);
    printLineEnd(m);
    printText(m, "Hit any key to return to system");
    m.keyboard.discard();
    while (readKey(m).empty()) {}
    printLineEnd(m);
    m.sound.clear();
    throw ProgramExit{0};
}

RunResult runProgram(Machine& m, const std::function<void()>& program) {
    for (;;) {
        try {
            program();
            // The program's main routine never returns; if it does, the run is over.
            return {RunEnd::exited, 0, {}};
        } catch (const RestartProgram&) {
            resetSound(m);
        } catch (const ProgramExit& exit) {
            m.sound.clear();
            return {RunEnd::exited, exit.status, {}};
        } catch (const Interrupted& interrupted) {
            m.sound.clear();
            return {RunEnd::interrupted, interrupted.status, {}};
        } catch (const FatalError& error) {
            m.sound.clear();
            // The message goes where the player looks: on the screen, on a line of its own.
            if (m.screen.cursorColumn() != 1) printLineEnd(m);
            printText(m, error.what());
            return {RunEnd::fatalError, fatalErrorStatus, error.what()};
        } catch (const RecordingExhausted& error) {
            m.sound.clear();
            return {RunEnd::recordingExhausted, recordingErrorStatus, error.what()};
        }
    }
}

}  // namespace rovenda
