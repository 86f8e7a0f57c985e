#include "app/run.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "game/arithmetic_checks.h"
#include "game/flow.h"
#include "hosts/headless/headless_host.h"
#include "formats/outputs.h"
#include "services/errors.h"
#include "services/machine.h"
#include "services/program.h"

namespace rovenda {

namespace {

// The files a run writes: all opened before the run starts, so that a name that cannot
// be written is refused at once, and all committed together when it ends.
struct RunOutputs {
    OutputFile record, trace, soundLog, screenshot, screenText;
    std::unique_ptr<RecordingWriter> recordWriter;
    std::unique_ptr<TraceWriter> traceWriter;
    std::unique_ptr<SoundLogWriter> soundLogWriter;
    ObserverList observers;
    GameEventList gameEvents;
    const Options* options = nullptr;

    std::array<std::pair<const std::string*, OutputFile*>, 5> files() {
        return {{{&options->record, &record},
                 {&options->trace, &trace},
                 {&options->soundLog, &soundLog},
                 {&options->screenshot, &screenshot},
                 {&options->screenText, &screenText}}};
    }

    bool open(const Options& o, std::string& error) {
        options = &o;
        for (const auto& [path, file] : files())
            if (!path->empty() && !file->open(*path, error)) return false;
        if (record.isOpen()) {
            recordWriter = std::make_unique<RecordingWriter>(record.file());
            observers.add(recordWriter.get());
        }
        if (trace.isOpen()) {
            traceWriter = std::make_unique<TraceWriter>(trace.file());
            gameEvents.add(traceWriter.get());
        }
        if (soundLog.isOpen()) {
            soundLogWriter = std::make_unique<SoundLogWriter>(soundLog.file());
            observers.add(soundLogWriter.get());
        }
        return true;
    }

    bool finish(const Machine& m, std::string& error) {
        if (recordWriter) recordWriter->finish(m.keyboard.readsMade());
        if (screenText.isOpen()) writeScreenText(screenText.file(), m.screen);
        if (screenshot.isOpen() && !writeScreenshot(screenshot.file(), m.screen)) {
            error = options->screenshot + ": cannot be written";
            return false;
        }
        // Every output is flushed before any takes its name, so that a full disk leaves
        // none of them rather than some.
        for (const auto& [path, file] : files()) {
            if (file->isOpen() &&
                (std::fflush(file->file()) != 0 || std::ferror(file->file()) != 0)) {
                error = *path + ": cannot be written: " + std::strerror(errno);
                return false;
            }
        }
        for (const auto& entry : files())
            if (!entry.second->commit(error)) return false;
        return true;
    }
};

void usageError(const std::string& message) {
    std::fprintf(stderr, "rovenda: %s\n%s", message.c_str(), usageText());
}

int runOnHost(Host& host, RunOutputs& outputs, std::string& error) {
    Machine machine(host, outputs.observers);
    const RunResult result = runRovenda(machine, outputs.gameEvents);
    host.finish(machine.screen);

    switch (result.end) {
    case RunEnd::interrupted:
        error = "interrupted";
        return result.status;  // the outputs are discarded with them
    case RunEnd::recordingExhausted:
        error = result.error;
        return result.status;  // the outputs are discarded with them
    case RunEnd::fatalError:
    case RunEnd::exited:
        break;
    }
    if (!outputs.finish(machine, error)) return usageErrorStatus;
    if (result.end == RunEnd::fatalError) error = result.error;
    return result.status;
}

}  // namespace

int runMain(int argc, const char* const* argv, const WindowFactory& makeWindow) {
    std::string error;
    const std::optional<Options> options = parseOptions(argc, argv, error);
    if (!options) {
        usageError(error);
        return usageErrorStatus;
    }
    if (options->help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("rovenda %s\n", ROVENDA_VERSION);
        return 0;
    }
    // The game's numbers would come out different: refuse rather than play another game.
    if (const char* fault = arithmeticFault()) {
        std::fprintf(stderr, "rovenda: %s\n", fault);
        return arithmeticFaultStatus;
    }

    // From before the first output is opened, so no interrupt can leave one behind.
    if (options->headless) HeadlessHost::catchInterrupts();

    std::optional<Recording> replay;
    if (!options->replay.empty()) {
        try {
            replay = loadRecording(options->replay);
        } catch (const RecordingError& e) {
            std::fprintf(stderr, "rovenda: %s\n", e.what());
            return usageErrorStatus;
        }
    }

    RunOutputs outputs;
    if (!outputs.open(*options, error)) {
        std::fprintf(stderr, "rovenda: %s\n", error.c_str());
        return usageErrorStatus;
    }

    std::unique_ptr<Host> host;
    if (options->headless) {
        host = std::make_unique<HeadlessHost>(std::move(*replay));
    } else {
        if (!makeWindow) {
            std::fprintf(stderr, "rovenda: this build has no window; use --headless --replay FILE\n");
            return noDisplayStatus;
        }
        host = makeWindow(options->window, std::move(replay), error);
        if (!host) {
            std::fprintf(stderr, "rovenda: %s\n", error.c_str());
            return noDisplayStatus;
        }
    }

    const int status = runOnHost(*host, outputs, error);
    if (!error.empty()) std::fprintf(stderr, "rovenda: %s\n", error.c_str());
    return status;
}

}  // namespace rovenda
