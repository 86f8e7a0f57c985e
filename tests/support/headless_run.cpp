/*
 * Runs a recording in memory on a headless host and hands back what the run left, with helpers
 * that build, cut and digest such recordings and screens. runRecording parses the text into a
 * CutHost, lets the game run on a Machine whose observers write to memory files, then copies
 * files, screen and counters into a HeadlessRun. A cut ends the run by throwing ProgramExit from
 * inside a host call, and the collecting code after runRovenda serves cut and full runs alike. The
 * digests share one hash function, so a screen and a trace are compared in the same way.
 */
#include "tests/support/headless_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "formats/memory_file.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "formats/recording_writer.h"
#include "game/flow.h"
#include "hosts/headless/headless_host.h"
#include "services/errors.h"
#include "services/machine.h"
#include "tests/support/run_script.h"

namespace rovenda::testing {

namespace {

// The headless host, ending the run where a cut says.
class CutHost final : public Host {
public:
    CutHost(const Recording& recording, const RunCut& cut) : headless_(recording), cut_(cut) {}

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        // Tested before the keys are passed on: with beforeRead 5, reads 0 to 4 are served and the
        // keys due at read 5 never reach the buffer. The default, UINT64_MAX, is in practice no
        // cut.
        if (read >= cut_.beforeRead) {
            // The headless host plays the queue only when a service waits for it, so
            // what the game left queued is still there.
            if (const SoundQueue* queue = connectedSound()) queuedAtCut = queue->size();
            throw ProgramExit{0};
        }
        headless_.deliverKeys(read, keyboard);
    }
    void hold(const Screen& screen) override {
        ++holds;
        headless_.hold(screen);
    }
    // The queue plays out at once, as on the headless host.
    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        // Counted before the test, so the wait that ends the run is in soundWaits too: a cut at
        // wait 3 leaves 3. The count is at least 1 here, so an atSoundWait of 0 means no cut.
        if (++soundWaits == cut_.atSoundWait) throw ProgramExit{0};
        Host::waitForSound(screen, keyboard);
    }
    std::int32_t timeOfDay() override { return headless_.timeOfDay(); }

    int soundWaits = 0;
    std::uint64_t holds = 0;
    std::size_t queuedAtCut = 0;

private:
    HeadlessHost headless_;
    RunCut cut_;
};

// Takes the hash so far, so that a digest can be carried on over several pieces of data; the first
// piece starts from fnvBasis. The product wraps at 64 bits, as the hash intends.
std::uint64_t fnv1a(std::uint64_t hash, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;
    return hash;
}

constexpr std::uint64_t fnvBasis = 0xCBF29CE484222325u;

std::string hex(std::uint64_t hash) {
    // Sixteen digits and the terminating zero; the format pads with zeros, so digests have one
    // length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

HeadlessRun runRecording(const std::string& recordingText, const RunCut& cut) {
    CutHost host(parseRecording(recordingText, "recording"), cut);
    // Declared before the writers that are given their files, and so destroyed after them.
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
    // Before recording.text() is taken below, since the recording is completed with the number of
    // reads made.
    recordingWriter.finish(machine.keyboard.readsMade());
    writeScreenText(screenText.file(), machine.screen);
    run.screen = machine.screen;
    run.trace = trace.text();
    run.soundLog = soundLog.text();
    run.screenText = screenText.text();
    run.recording = recording.text();
    run.reads = machine.keyboard.readsMade();
    run.randomState = machine.randomState;
    run.soundWaits = host.soundWaits;
    run.holds = host.holds;
    run.queuedAtCut = host.queuedAtCut;
    return run;
}

std::string cutRecording(const std::string& recordingText, std::uint64_t read) {
    std::istringstream in(recordingText);
    std::string out;
    // Stands if the text has no end line. Otherwise the smaller wins: an end of 50 cut at 80 stays
    // 50, cut at 30 becomes 30.
    std::uint64_t end = read;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        std::uint64_t n = 0;
        words >> word >> n;
        if (word == "end") {
            end = std::min(end, n);
            continue;
        }
        // A key at read n comes just before that read, so a cut at 30 keeps a key at 29 and drops
        // one at 30.
        if (word == "key" && n >= read) continue;
        out += line + "\n";
    }
    return out + "end " + std::to_string(end) + "\n";
}

std::string screenDigest(const Screen& screen) {
    Frame frame;
    renderFrame(screen, frame);
    std::uint64_t hash = fnvBasis;
    const std::uint32_t size[2] = {static_cast<std::uint32_t>(frame.width),
                                   static_cast<std::uint32_t>(frame.height)};
    // With the size hashed first, pictures of different shape but the same run of pixels get
    // different digests.
    hash = fnv1a(hash, size, sizeof size);
    for (std::uint32_t rgb : frame.pixels) {
        // The low three bytes of the pixel, highest first; the top byte does not count.
        const unsigned char bytes[3] = {static_cast<unsigned char>(rgb >> 16),
                                        static_cast<unsigned char>(rgb >> 8),
                                        static_cast<unsigned char>(rgb)};
        hash = fnv1a(hash, bytes, sizeof bytes);
    }
    return hex(hash);
}

std::string textDigest(const std::string& text) {
    return hex(fnv1a(fnvBasis, text.data(), text.size()));
}

std::string recordingOf(const std::string& time, const std::string& body) {
    return "rovenda-recording 1\ntime " + time + "\n" + body;
}

std::string typed(const std::string& text, std::uint64_t read) {
    std::string lines;
    for (char c : text) lines += keyAt(read, std::string(1, c));
    return lines;
}

std::string typedOneARead(const std::string& text, std::uint64_t firstRead) {
    std::string lines;
    std::uint64_t read = firstRead;
    // Typing "ab" from read 5 puts a before read 5 and b before read 6.
    for (char c : text) lines += typed(std::string(1, c), read++);
    return lines;
}

std::string textRow(const std::string& screenText, int row) {
    std::istringstream in(screenText);
    std::string line;
    // The row is tested first, so no line past the wanted one is read and `line` still holds it
    // when the loop ends.
    for (int r = 1; r <= row && std::getline(in, line); ++r) {}
    return line;
}

std::string screenRow(const Screen& screen, int row) {
    std::string text;
    for (int column = 1; column <= screen.columns(); ++column) {
        const char c = screen.cell(row, column);
        text += c == '\0' ? ' ' : c;
    }
    // In a blank row nothing is found: npos + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace rovenda::testing
