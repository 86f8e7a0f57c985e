// rovenda_bench_recording [GAMES]: writes to standard output the recording of the test
// bot playing GAMES games (default 6) over the range of skills, the sound on: the
// recording the benchmarks replay, for replaying it elsewhere (the C model, the program).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/bot.h"

int main(int argc, char** argv) {
    rovenda::testing::BotOptions options = rovenda::testing::longRunOverAllSkills();
    if (argc > 1) options.games = std::atoi(argv[1]);
    if (argc > 2 || options.games < 1) {
        std::fprintf(stderr, "usage: rovenda_bench_recording [GAMES]\n");
        return 2;
    }
    // A long run must not stop at the bot's usual read limit.
    options.maxReads = ~std::uint64_t{0};
    const std::string text = rovenda::testing::playBotGame(options);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
