#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "game/flight.h"
#include "game/flow.h"
#include "game/playfield.h"
#include "game/state.h"
#include "hosts/headless/headless_host.h"
#include "formats/recording.h"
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

// The bot's long run over the range of skills.
const std::string& botRecording() {
    static const std::string text = testing::playBotGame(testing::longRunOverAllSkills());
    return text;
}

// The game and its services alone: the replay with no output but a count of the steps.
void BM_HeadlessReplay(benchmark::State& state) {
    const Recording recording = parseRecording(botRecording(), "bot");
    std::uint64_t steps = 0;
    for (auto _ : state) {
        HeadlessHost host(recording);
        RunObserver quiet;
        StepCounter counter;
        auto machine = std::make_unique<Machine>(host, quiet);
        const RunResult result = runRovenda(*machine, counter);
        benchmark::DoNotOptimize(result.status);
        steps += counter.steps;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(steps));
}
BENCHMARK(BM_HeadlessReplay)->Unit(benchmark::kMillisecond);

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

// A host that never has a key.
struct IdleHost final : Host {
    void deliverKeys(std::uint64_t, Keyboard&) override {}
    void hold(const Screen&) override {}
    std::int32_t timeOfDay() override { return 0; }
};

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
