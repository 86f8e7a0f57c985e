// The window's picture keys at 4K: what saving a picture costs, and what of it the game's
// thread waits for (the ask alone; the saving goes on beside it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hosts/window/picture_saver.h"
#include "tests/support/process.h"

namespace {

using rovenda::Frame;

// A 4:3 picture filling a 3840 x 2160 screen's height.
constexpr int width = 2880;
constexpr int height = 2160;

Frame someFrame() {
    Frame frame{320, 200, std::vector<std::uint32_t>(320 * 200)};
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = (i * 2654435761u) % 4 == 0 ? 0x0000AAu : 0xFFFF55u;
    return frame;
}

void BM_SavePicture4K(benchmark::State& state) {
    rovenda::testing::TempDir dir;
    const Frame frame = someFrame();
    std::time_t when = 1'800'000'000;
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(
            rovenda::savePicture(frame, width, height, dir.path(), ++when, error));
    }
}
BENCHMARK(BM_SavePicture4K)->Unit(benchmark::kMillisecond);

// The game's thread: the picture asked for, the frame copied; the saver's own thread does
// the rest (waited for outside the timing).
void BM_AskForPicture4K(benchmark::State& state) {
    rovenda::testing::TempDir dir;
    const Frame frame = someFrame();
    std::time_t when = 1'800'000'000;
    rovenda::PictureSaver saver;
    for (auto _ : state) {
        saver.save(frame, width, height, dir.path(), ++when);
        state.PauseTiming();
        while (!saver.takeOutcome()) std::this_thread::yield();
        state.ResumeTiming();
    }
}
// A fixed count: the untimed saving between asks would otherwise make the run endless.
BENCHMARK(BM_AskForPicture4K)->Unit(benchmark::kMicrosecond)->Iterations(16);

}  // namespace
