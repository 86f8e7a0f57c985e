// libFuzzer target: a whole headless run of any recording the parser accepts, with every
// output written (to memory). A run is cut after a bounded number of keyboard reads, so
// that a recording whose end lies far off still ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "formats/outputs.h"
#include "formats/recording.h"
#include "formats/recording_writer.h"
#include "game/flow.h"
#include "hosts/headless/headless_host.h"
#include "services/errors.h"
#include "services/machine.h"
#include "services/program.h"

namespace {

using namespace rovenda;

constexpr std::uint64_t readLimit = 50000;

// The headless host, with the run cut at the read limit.
class BoundedHost final : public Host {
public:
    explicit BoundedHost(const Recording& recording) : host_(recording) {}
    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        if (read >= readLimit) throw ProgramExit{0};
        host_.deliverKeys(read, keyboard);
    }
    void hold(const Screen& screen) override { host_.hold(screen); }
    void connectSound(SoundQueue* queue) override {
        Host::connectSound(queue);
        host_.connectSound(queue);
    }
    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        host_.waitForSound(screen, keyboard);
    }
    std::int32_t timeOfDay() override { return host_.timeOfDay(); }

private:
    HeadlessHost host_;
};

struct MemoryOutput {
    MemoryOutput() : file(open_memstream(&data, &size)) {
        if (file == nullptr) std::abort();
    }
    ~MemoryOutput() {
        std::fclose(file);
        std::free(data);
    }
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<Recording> recording;
    try {
        recording = parseRecording(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    } catch (const RecordingError&) {
        return 0;
    }
    BoundedHost host(*recording);
    MemoryOutput trace, soundLog, record, screenText, screenshot;
    TraceWriter traceWriter(trace.file);
    SoundLogWriter soundLogWriter(soundLog.file);
    RecordingWriter recordWriter(record.file);
    ObserverList observers;
    observers.add(&soundLogWriter);
    observers.add(&recordWriter);
    Machine machine(host, observers);
    const RunResult result = runRovenda(machine, traceWriter);
    if (result.end == RunEnd::interrupted) std::abort();
    recordWriter.finish(machine.keyboard.readsMade());
    writeScreenText(screenText.file, machine.screen);
    if (!writeScreenshot(screenshot.file, machine.screen)) std::abort();
    return 0;
}
