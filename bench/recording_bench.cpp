// Reading recordings: the parser alone, and a file checked and replayed as a headless run
// reads it (checked whole, then its keys read as they are needed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "formats/recording.h"
#include "formats/replay_script.h"
#include "services/keyboard.h"
#include "tests/support/process.h"

namespace rovenda {
namespace {

// About 19 MB: the usual start, then a cursor key before each of 1.45 million reads.
const std::string& bigRecording() {
    static const std::string text = [] {
        std::string t = "rovenda-recording 1\ntime 12:00:07\n";
        for (const char c : std::string("dasn5\r")) {
            char line[16];
            std::snprintf(line, sizeof line, "key 0 %02x\n", static_cast<unsigned char>(c));
            t += line;
        }
        for (std::uint64_t read = 12; read < 1'450'000; ++read)
            t += "key " + std::to_string(read) + " 00 4d\n";
        return t + "end 1450000\n";
    }();
    return text;
}

void BM_ParseRecording(benchmark::State& state) {
    const std::string& text = bigRecording();
    for (auto _ : state) {
        const Recording recording = parseRecording(text, "big");
        RecordingParser items = recording.items();
        std::uint64_t keys = 0;
        while (const auto item = items.next()) keys += item->kind == RecordingItem::Kind::key;
        benchmark::DoNotOptimize(keys);
    }
    // Each byte is read twice: once to check the whole, once for its items.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRecording)->Unit(benchmark::kMillisecond);

// From a file, as --replay reads it, with every key delivered at its read.
void BM_ReplayRecordingFile(benchmark::State& state) {
    testing::TempDir dir;
    testing::writeFile(dir.file("big.rec"), bigRecording());
    for (auto _ : state) {
        const Recording recording = Recording::open(dir.file("big.rec"));
        ReplayScript script(recording);
        Keyboard keyboard;
        std::uint64_t read = 0;
        try {
            for (;; ++read) {
                script.deliverKeys(read, keyboard);
                while (!keyboard.read().empty()) {}
            }
        } catch (...) {}
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigRecording().size()));
}
BENCHMARK(BM_ReplayRecordingFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rovenda
