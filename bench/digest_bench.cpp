// SHA-256 of a recording's bytes, with each engine this CPU has: what --verify spends on
// the digest of each recording it checks.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/digest.h"

namespace rovenda {
namespace {

void BM_Sha256(benchmark::State& state) {
    const auto engine = static_cast<Sha256::Engine>(state.range(0));
    const std::string data(1 << 20, 'k');
    for (auto _ : state) {
        Sha256 sha(engine);
        sha.add(data);
        benchmark::DoNotOptimize(sha.hex());
    }
    state.SetLabel(Sha256::nameOf(engine));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Sha256)->Apply([](benchmark::internal::Benchmark* b) {
    for (const Sha256::Engine engine : Sha256::enginesHere()) b->Arg(static_cast<int>(engine));
});

}  // namespace
}  // namespace rovenda
