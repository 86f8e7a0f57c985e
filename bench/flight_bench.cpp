#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/c_model.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "game/events.h"
#include "game/flight.h"
#include "game/flow.h"
#include "game/playfield.h"
#include "game/state.h"
#include "hosts/headless/headless_host.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/machine.h"
#include "services/observer.h"
#include "services/program.h"
#include "tests/support/bot.h"
#include "tests/support/headless_run.h"

namespace rovenda {
namespace {

struct StepCounter final : GameEvents {
    std::uint64_t steps = 0;
    void stepDone(const GameState&, FlightOutcome) override { ++steps; }
};

// A host that never has a key.
struct IdleHost final : Host {
    void deliverKeys(std::uint64_t, Keyboard&) override {}
    void hold(const Screen&) override {}
    std::int32_t timeOfDay() override { return 0; }
};

// The bot's long run over the range of skills.
const std::string& botRecording() {
    static const std::string text = testing::playBotGame(testing::longRunOverAllSkills());
    return text;
}

// Replays on a fresh `ReplayHost` built from `source` for every iteration, with no output
// but a count of the flight steps.
template <class ReplayHost, class Source>
void replayCountingSteps(benchmark::State& state, const Source& source) {
    std::uint64_t steps = 0;
    for (auto _ : state) {
        ReplayHost host(source);
        RunObserver quiet;
        StepCounter counter;
        auto machine = std::make_unique<Machine>(host, quiet);
        const RunResult result = runRovenda(*machine, counter);
        benchmark::DoNotOptimize(result.status);
        steps += counter.steps;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(steps));
}

// The game and its services alone: the replay with no output but a count of the steps.
// The recording is checked beforehand; its keys and times are read as the run needs them.
void BM_HeadlessReplay(benchmark::State& state) {
    replayCountingSteps<HeadlessHost>(state, parseRecording(botRecording(), "bot"));
}
BENCHMARK(BM_HeadlessReplay)->Unit(benchmark::kMillisecond);

// A replay with the recording's items read beforehand, as the C model plays its own:
// the game and its services alone, without the reader.
class MemoryReplayHost final : public Host {
public:
    explicit MemoryReplayHost(const RecordingContent& content) : content_(content) {}
    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        if (read >= content_.end) throw ProgramExit{0};
        while (nextKey_ < content_.keys.size() && content_.keys[nextKey_].read <= read)
            keyboard.push(content_.keys[nextKey_++].bytes);
    }
    void hold(const Screen&) override {}
    std::int32_t timeOfDay() override {
        if (nextTime_ >= content_.times.size()) throw RecordingExhausted("no time left");
        return content_.times[nextTime_++];
    }

private:
    const RecordingContent& content_;
    std::size_t nextKey_ = 0;
    std::size_t nextTime_ = 0;
};

void BM_GameReplay(benchmark::State& state) {
    replayCountingSteps<MemoryReplayHost>(state, contentOf(parseRecording(botRecording(), "bot")));
}
BENCHMARK(BM_GameReplay)->Unit(benchmark::kMillisecond);

// The C model with its recording read beforehand, beside BM_GameReplay.
void BM_CModelGameReplay(benchmark::State& state) {
    const std::string& text = botRecording();
    cmodel_recording recording{};
    if (cmodel_parse(text.data(), text.size(), &recording) != 0) std::abort();
    std::int64_t steps = 0;
    for (auto _ : state) steps += cmodel_run(&recording, nullptr);
    cmodel_free(&recording);
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_CModelGameReplay)->Unit(benchmark::kMillisecond);

// The same with the trace written (to /dev/null: the formatting and stdio, not the disk).
void BM_HeadlessReplayTraced(benchmark::State& state) {
    const Recording recording = parseRecording(botRecording(), "bot");
    std::FILE* sink = std::fopen("/dev/null", "wb");
    std::uint64_t steps = 0;
    for (auto _ : state) {
        HeadlessHost host(recording);
        RunObserver quiet;
        TraceWriter trace(sink);
        StepCounter counter;
        GameEventList events;
        events.add(&trace);
        events.add(&counter);
        auto machine = std::make_unique<Machine>(host, quiet);
        const RunResult result = runRovenda(*machine, events);
        benchmark::DoNotOptimize(result.status);
        steps += counter.steps;
    }
    std::fclose(sink);
    state.SetItemsProcessed(static_cast<std::int64_t>(steps));
}
BENCHMARK(BM_HeadlessReplayTraced)->Unit(benchmark::kMillisecond);

// The plain C model of the same game over the same recording: reading its items (which
// the program's replay does as it goes) and playing them.
void BM_CModelReplay(benchmark::State& state) {
    const std::string& text = botRecording();
    std::int64_t steps = 0;
    for (auto _ : state) {
        cmodel_recording recording{};
        if (cmodel_parse(text.data(), text.size(), &recording) != 0) std::abort();
        steps += cmodel_run(&recording, nullptr);
        cmodel_free(&recording);
    }
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_CModelReplay)->Unit(benchmark::kMillisecond);

void BM_CModelReplayTraced(benchmark::State& state) {
    const std::string& text = botRecording();
    std::FILE* sink = std::fopen("/dev/null", "wb");
    std::int64_t steps = 0;
    for (auto _ : state) {
        cmodel_recording recording{};
        if (cmodel_parse(text.data(), text.size(), &recording) != 0) std::abort();
        steps += cmodel_run(&recording, sink);
        cmodel_free(&recording);
    }
    std::fclose(sink);
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_CModelReplayTraced)->Unit(benchmark::kMillisecond);

// Reading the recording: the C model's reader (the program's is in recording_bench.cpp).
void BM_CModelParseRecording(benchmark::State& state) {
    const std::string& text = botRecording();
    for (auto _ : state) {
        cmodel_recording recording{};
        if (cmodel_parse(text.data(), text.size(), &recording) != 0) std::abort();
        benchmark::DoNotOptimize(recording.keys);
        cmodel_free(&recording);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CModelParseRecording)->Unit(benchmark::kMillisecond);

// A trace's number: the text printf's "%.9g" gives, and the same text from to_chars.
std::vector<float> traceNumbers() {
    std::vector<float> values;
    values.reserve(4096);
    for (int i = 0; i < 4096; ++i)
        values.push_back(static_cast<float>(i % 300) + static_cast<float>(i) / 4096.0f - 2.5f);
    return values;
}

void BM_NumberTextPrintf(benchmark::State& state) {
    const std::vector<float> values = traceNumbers();
    char text[32];
    for (auto _ : state)
        for (const float v : values) {
            std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
            benchmark::DoNotOptimize(text);
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_NumberTextPrintf);

void BM_NumberText(benchmark::State& state) {
    const std::vector<float> values = traceNumbers();
    char text[maxNumberText];
    for (auto _ : state)
        for (const float v : values) {
            benchmark::DoNotOptimize(numberText(text, v));
            benchmark::DoNotOptimize(text);
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_NumberText);

// The ball's image placed by XOR, as every step does twice.
void BM_PlaceBallImage(benchmark::State& state) {
    IdleHost host;
    RunObserver quiet;
    auto machine = std::make_unique<Machine>(host, quiet);
    GameState st{};
    enterGraphicsMode(*machine);
    buildPlayfield(st, *machine);
    float x = 20;
    for (auto _ : state) {
        xorBall(st, *machine, x, 120);
        x = x < 290 ? x + 1.5f : 20;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaceBallImage);

// What a headless replay with every output costs: trace, sound log, re-recording and
// screen text.
void BM_HeadlessReplayWithOutputs(benchmark::State& state) {
    const std::string& text = botRecording();
    std::uint64_t steps = 0;
    for (auto _ : state) {
        const testing::HeadlessRun run = testing::runRecording(text);
        benchmark::DoNotOptimize(run.trace.data());
        steps += static_cast<std::uint64_t>(std::count(run.trace.begin(), run.trace.end(), '\n'));
    }
    // Counts the launch and game lines too: a few dozen among thousands of steps.
    state.SetItemsProcessed(static_cast<std::int64_t>(steps));
}
BENCHMARK(BM_HeadlessReplayWithOutputs)->Unit(benchmark::kMillisecond);

// One flight step on a prepared playfield. The paddle is put under the ball before each
// step, so returns (their draws and the score print) are part of the mix; a lost or won
// ball starts over from the launch.
void BM_FlightStep(benchmark::State& state) {
    IdleHost host;
    RunObserver quiet;
    auto machine = std::make_unique<Machine>(host, quiet);
    Machine& m = *machine;
    GameState launched{};
    launched.keys = {"d", "a", "s", "n"};
    deriveParameters(launched, static_cast<float>(state.range(0)));
    enterGraphicsMode(m);
    buildPlayfield(launched, m);
    launched.ballNumber = 1;
    launchBall(launched, m);
    GameState st = launched;
    std::int64_t restarts = 0;
    for (auto _ : state) {
        st.paddleLeft = std::clamp(single(wide(st.ballX) - 10), 8.0f, 288.0f);
        st.paddleRight = single(wide(st.paddleLeft) + 20);
        if (flightStep(st, m) != FlightOutcome::keepFlying) {
            st = launched;
            ++restarts;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["restarts"] = static_cast<double>(restarts);
}
BENCHMARK(BM_FlightStep)->Arg(1)->Arg(10);

}  // namespace
}  // namespace rovenda
