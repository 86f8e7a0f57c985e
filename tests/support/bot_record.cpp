// Writes a recording of the test bot's games, for the comparisons of builds:
//     rovenda_bot_record FILE SKILLS GAMES MAX_READS [GIVE_UP_AFTER]
// SKILLS is a comma-separated list of skill entries, one per game in turn. Prints the
// number of flight steps played.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include "game/events.h"
#include "tests/support/bot.h"

namespace {

struct StepCount final : rovenda::GameEvents {
    unsigned long long steps = 0;
    void stepDone(const rovenda::GameState&, rovenda::FlightOutcome) override { ++steps; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: %s FILE SKILLS GAMES MAX_READS [GIVE_UP_AFTER]\n", argv[0]);
        return 2;
    }
    try {
        rovenda::testing::BotOptions options;
        options.skills.clear();
        std::stringstream skills(argv[2]);
        for (std::string s; std::getline(skills, s, ',');) options.skills.push_back(s);
        options.games = std::stoi(argv[3]);
        options.maxReads = std::stoull(argv[4]);
        if (argc == 6) options.giveUpAfter = std::stoull(argv[5]);
        options.soundOn = true;

        rovenda::testing::BotRun run(options);
        StepCount count;
        run.watch(count);
        run.run();
        std::FILE* out = std::fopen(argv[1], "wb");
        const std::string text = run.recording();
        if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "%s: cannot be written\n", argv[1]);
            return 1;
        }
        std::printf("%llu steps\n", count.steps);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
