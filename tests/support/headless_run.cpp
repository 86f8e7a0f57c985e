#include "tests/support/headless_run.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "game/flow.h"
#include "hosts/headless/headless_host.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "services/machine.h"
#include "tests/support/memory_file.h"

namespace rovenda::testing {

HeadlessRun runRecording(const std::string& recordingText) {
    HeadlessHost host(parseRecording(recordingText, "recording"));
    MemoryFile trace, soundLog, screenText, recording;
    TraceWriter traceWriter(trace.file());
    SoundLogWriter soundLogWriter(soundLog.file());
    RecordingWriter recordingWriter(recording.file());
    ObserverList observers;
    observers.add(&soundLogWriter);
    observers.add(&recordingWriter);

    Machine machine(host, observers);
    HeadlessRun run;
    run.result = runRovenda(machine, traceWriter);
    recordingWriter.finish(machine.keyboard.readsMade());
    writeScreenText(screenText.file(), machine.screen);
    run.screen = machine.screen;
    run.trace = trace.text();
    run.soundLog = soundLog.text();
    run.screenText = screenText.text();
    run.recording = recording.text();
    run.reads = machine.keyboard.readsMade();
    run.randomState = machine.randomState;
    return run;
}

std::string recordingOf(const std::string& time, const std::string& body) {
    return "rovenda-recording 1\ntime " + time + "\n" + body;
}

std::string typed(const std::string& text, std::uint64_t read) {
    std::string lines;
    char line[64];
    for (unsigned char c : text) {
        std::snprintf(line, sizeof line, "key %llu %02x\n", static_cast<unsigned long long>(read), c);
        lines += line;
    }
    return lines;
}

std::string typedOneARead(const std::string& text, std::uint64_t firstRead) {
    std::string lines;
    std::uint64_t read = firstRead;
    for (char c : text) lines += typed(std::string(1, c), read++);
    return lines;
}

std::string textRow(const std::string& screenText, int row) {
    std::istringstream in(screenText);
    std::string line;
    for (int r = 1; r <= row && std::getline(in, line); ++r) {
    }
    return line;
}

std::string screenRow(const Screen& screen, int row) {
    std::string text;
    for (int column = 1; column <= screen.columns(); ++column) {
        const char c = screen.cell(row, column);
        text += c == '\0' ? ' ' : c;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace rovenda::testing
