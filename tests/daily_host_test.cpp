#include "hosts/core/daily_host.h"

#include <gtest/gtest.h>

#include "app/verify.h"
#include "game/events.h"
#include "game/flow.h"
#include "services/machine.h"
#include "services/observer.h"
#include "tests/support/test_host.h"

namespace rovenda {
namespace {

// What entered the buffer and what the clock said, as a recording holds them.
struct Heard final : RunObserver {
    std::vector<std::pair<std::uint64_t, std::string>> keys;
    std::vector<std::string> times;
    void keyEntered(std::uint64_t read, const std::string& key) override {
        keys.emplace_back(read, key);
    }
    void timeRead(const std::string& text) override { times.push_back(text); }
};

// Today's challenge on a host whose player types only the four keys: the game reads the
// day's time and is at the day's skill, typed at its prompt.
TEST(DailyHost, AnswersTheTimeWithTheDaysAndTypesItsSkillAtEachPrompt) {
    const DailyChallenge day = *dailyChallenge("2027-01-04");
    ASSERT_EQ(day.timeText, "10:06:40");  // by the rule, worked out in docs/server.md
    ASSERT_EQ(day.skill, 9);
    testing::TestHost player;
    player.time = 12 * 360000 + 7 * 100;  // the player's own clock: 12:00:07
    player.pendingKeys = {"d", "a", "s", "n"};
    player.readLimit = 30000;
    DailyHost host(player, day);
    Heard heard;
    ObserverList observers;
    observers.add(&heard);
    VerifiedGame game;
    GameTally tally(game);
    GameEventList events;
    events.add(&tally);
    Machine machine(host, observers);
    try {
        runRovenda(machine, events);
    } catch (const testing::HostLimitReached&) {}
    tally.finish();
    ASSERT_EQ(game.games, 1);
    EXPECT_EQ(skillText(game.skill), "9");
    ASSERT_FALSE(heard.times.empty());
    for (const std::string& t : heard.times) EXPECT_EQ(t, "10:06:40");
    // The skill's keys entered the buffer like any other, after the four keys.
    std::string typed;
    for (const auto& [read, key] : heard.keys) typed += key;
    EXPECT_EQ(typed.rfind("dasn9\r", 0), 0u) << typed;
}

}  // namespace
}  // namespace rovenda
