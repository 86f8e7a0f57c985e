#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/recording.h"
#include "game/state.h"
#include "hosts/core/interactive_host.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/screen.h"

// A jump of a replay watched, through the interactive host itself on a skin that only
// counts its breaths: most of a jump's reads take none of the host's steps, so what the
// platform's events do (a pause, an end) must still be seen at the read after the breath
// that took them, and the reads and ticks the watcher counts on the way must be the
// game's.

namespace rovenda {
namespace {

constexpr std::uint64_t waitReads = 100'000;

class CountingSkin final : public InteractiveHost {
public:
    CountingSkin()
        : InteractiveHost(HostSettings{},
                          Recording::fromText("rovenda-recording 1\ntime 12:00:07\nend " +
                                                  std::to_string(waitReads) + "\n",
                                              "wait.rec")) {}

    // The reads the watcher had counted at each breath.
    std::vector<std::uint64_t> breaths;
    // The reads and the ticks the watcher had counted where the last jump landed.
    std::uint64_t landedReads = 0;
    std::uint64_t landedTicks = 0;
    // What the platform's events do at a breath (a key of the replay watched, a close).
    std::function<void(CountingSkin&)> onBreath;
    void endNow() { endRun(0); }

private:
    void turn(Turn) override {}
    void show(const Screen&) override {}
    void sleepUntil(Clock::time_point) override {}
    void restUntil(Clock::time_point) override {}
    void advanceSound() override {}
    std::int32_t localTimeOfDay() override { return 0; }
    bool keysDown() const override { return false; }
    bool screenChanged(const Screen&) const override { return false; }
    bool soundPlaying() const override { return false; }
    void jumpEnded() override {
        landedReads = watcher()->reads();
        landedTicks = watcher()->ticks();
    }
    void jumpBreath() override {
        breaths.push_back(watcher()->reads());
        if (onBreath) onBreath(*this);
    }
};

// The game waiting at a still screen, as at a serve: each read finds no key and holds a
// tick. Makes reads until the jump under way lands, or `most` of them.
struct Waiting {
    Waiting() { host.connectScreen(screen); }
    void read() {
        // The game tells of a serve before the first read of its wait (as playGame does).
        if (serveAt != 0 && keyboard.readsMade() == serveAt)
            host.watcher()->ballLaunched(GameState{});
        host.deliverKeys(keyboard.readsMade(), keyboard);
        if (keyboard.read().empty()) host.hold(screen);
    }
    void reads(std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) read();
    }
    void untilLanded(std::uint64_t most = 2 * waitReads) {
        for (std::uint64_t i = 0; i < most && host.watcher()->jumping(); ++i) read();
    }
    CountingSkin host;
    Screen screen;
    Keyboard keyboard;
    std::uint64_t serveAt = 0;  // a ball is served before this read (0: none)
};

TEST(InteractiveHostJump, LandsOnItsTargetsBreathingAtLeastOnceInSoManyReads) {
    Waiting game;
    game.reads(10);
    ReplayWatcher& watcher = *game.host.watcher();
    // On to a read; on to the next serve, not seen yet; ten seconds on (300 ticks, one a
    // read here) from the read after it, which the landing made; on again.
    game.serveAt = 70'000;
    for (const auto& [jump, lands] : std::vector<std::pair<std::function<void()>, std::uint64_t>>{
             {[&] { watcher.toRead(50'000); }, 50'000},
             {[&] { watcher.forwardBall(); }, 70'000},
             {[&] { watcher.forwardTen(); }, 70'001 + 300},
             {[&] { watcher.toRead(99'000); }, 99'000}}) {
        const std::uint64_t from = watcher.reads();
        game.host.breaths.clear();
        jump();
        ASSERT_TRUE(watcher.jumping());
        game.untilLanded();
        EXPECT_FALSE(watcher.jumping());
        EXPECT_EQ(game.host.landedReads, lands);
        EXPECT_EQ(game.host.landedTicks, lands) << "each read held a tick";
        // The read it landed at was made after it.
        EXPECT_EQ(watcher.reads(), lands + 1);
        EXPECT_EQ(game.keyboard.readsMade(), lands + 1);
        EXPECT_EQ(game.host.readsMade(), lands + 1);
        // The platform's events are taken at least once in so many reads on the way.
        ASSERT_FALSE(game.host.breaths.empty());
        std::uint64_t last = from;
        for (const std::uint64_t at : game.host.breaths) {
            EXPECT_LE(at - last, InteractiveHost::jumpBreathReads) << "a breath at read " << at;
            last = at;
        }
        EXPECT_LE(lands - last, InteractiveHost::jumpBreathReads);
    }
}

TEST(InteractiveHostJump, WhatABreathTookIsSeenAtTheNextRead) {
    // A pause taken at a read's breath stops the jump at the next read.
    {
        Waiting game;
        game.reads(10);
        std::uint64_t pausedAt = 0;
        game.host.onBreath = [&](CountingSkin& host) {
            if (host.breaths.size() == 20) {
                pausedAt = host.watcher()->reads();
                host.watcher()->setPaused(true);
            }
        };
        game.host.watcher()->toRead(50'000);
        game.untilLanded();
        ASSERT_GT(pausedAt, 10u);
        EXPECT_EQ(game.host.landedReads, pausedAt + 1);
        EXPECT_TRUE(game.host.watcher()->paused());
    }
    // An end asked in the breath of a wait for the sound, in the middle of a jump's
    // reads, ends the run at the next read.
    Waiting game;
    game.reads(10);
    game.host.watcher()->toRead(50'000);
    game.reads(1000);
    ASSERT_TRUE(game.host.watcher()->jumping());
    game.host.onBreath = [](CountingSkin& host) { host.endNow(); };
    game.host.waitForSound(game.screen, game.keyboard);
    EXPECT_THROW(game.host.deliverKeys(game.keyboard.readsMade(), game.keyboard), ProgramExit);
}

}  // namespace
}  // namespace rovenda
