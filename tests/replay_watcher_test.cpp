#include <gtest/gtest.h>

#include "hosts/core/replay_watcher.h"

#include <cstdint>
#include <functional>
#include <vector>

#include "game/state.h"

namespace rovenda {
namespace {

// A host that only counts what the watcher asks of it.
struct CountingHost final : WatchedHost {
    int begun = 0;
    int landed = 0;
    int speeds = 0;
    void jumpBegins() override { ++begun; }
    void jumpLanded() override { ++landed; }
    void speedChanged() override { ++speeds; }
};

// A replay of `end` reads, each of which holds a tick (a game waiting at a still screen),
// with a serve made at each read of `serves`. `made` is the read about to be made.
struct Replay {
    explicit Replay(std::uint64_t end, std::vector<std::uint64_t> servedAfter = {})
        : watcher(end, 1, host), serves(std::move(servedAfter)) {}

    // Makes reads until the watcher holds, a run is to be made again, or the end comes.
    // Returns how far it got.
    std::uint64_t runOn(std::uint64_t most = 1'000'000) {
        for (std::uint64_t i = 0; i < most; ++i) {
            watcher.reading(made);
            if (watcher.runAgainDue()) {
                // The host throws RunAgain and the run is made from its start.
                made = 0;
                watcher.runStarts();
                continue;
            }
            if (watcher.holds() || made >= watcher.end()) break;
            watcher.readMade(made);
            ++made;
            for (const std::uint64_t s : serves)
                if (s + 1 == made) watcher.ballLaunched(GameState{});
            watcher.held();
        }
        return made;
    }

    CountingHost host;
    ReplayWatcher watcher;
    std::vector<std::uint64_t> serves;  // the reads after which a ball is served
    std::uint64_t made = 0;
};

TEST(ReplayWatcher, SpeedsStepThroughTheTableAndStopAtItsEnds) {
    struct Case {
        double from;
        bool faster;
        double to;
    };
    for (const Case c : {Case{1, true, 2}, Case{4, true, 8}, Case{8, true, 8}, Case{1, false, 0.5},
                         Case{0.25, false, 0.25}, Case{3, true, 4}, Case{3, false, 2}}) {
        CountingHost host;
        ReplayWatcher w(1000, 1, host);
        w.setSpeed(c.from);
        c.faster ? w.faster() : w.slower();
        EXPECT_EQ(w.speed(), c.to) << c.from << (c.faster ? " faster" : " slower");
    }
}

TEST(ReplayWatcher, TenSecondsOnIsThreeHundredTicksAndHeldGoesOnFromTheTarget) {
    Replay r(5000);
    r.watcher.setPaused(true);
    r.watcher.step();
    r.runOn();
    ASSERT_EQ(r.made, 1u);
    r.watcher.forwardTen();
    EXPECT_TRUE(r.watcher.jumping());
    // Pressed again before the jump lands (a held key): ten seconds further.
    r.watcher.forwardTen();
    r.runOn();
    EXPECT_EQ(r.watcher.ticks(), 601u);
    EXPECT_EQ(r.host.begun, 1);
    EXPECT_EQ(r.host.landed, 1);
    // Paused before, it holds where it landed.
    EXPECT_TRUE(r.watcher.holds());
}

TEST(ReplayWatcher, AJumpPastTheEndHoldsPausedAtTheEnd) {
    const auto fromNearTheEnd = [](const std::function<void(ReplayWatcher&)>& jump) {
        Replay r(700, {100, 400});
        r.watcher.setPaused(true);
        r.watcher.toRead(645);
        r.runOn();
        EXPECT_EQ(r.made, 645u);
        // Playing on when the jump comes: it holds at the end all the same.
        r.watcher.setPaused(false);
        jump(r.watcher);
        r.runOn();
        EXPECT_TRUE(r.watcher.holds());
        return r.made;
    };
    for (const auto& jump : std::vector<std::function<void(ReplayWatcher&)>>{
             [](ReplayWatcher& w) {
                 w.forwardTen();
                 w.forwardTen();
                 w.forwardTen();
             },
             [](ReplayWatcher& w) { w.forwardBall(); }, [](ReplayWatcher& w) { w.toEnd(); }}) {
        EXPECT_EQ(fromNearTheEnd(jump), 700u);
    }
    Replay r(700);
    r.watcher.toEnd();
    r.runOn();
    EXPECT_TRUE(r.watcher.paused());
    EXPECT_TRUE(r.watcher.holds());
    EXPECT_FALSE(r.watcher.jumping());
    // At the end a jump on has nowhere to go; one back does.
    EXPECT_FALSE(r.watcher.seek(800, ReplayWatcher::noTarget));
    r.watcher.home();
    EXPECT_TRUE(r.watcher.runAgainDue());
    r.runOn();
    EXPECT_EQ(r.made, 0u);
}

TEST(ReplayWatcher, BackABallGoesToThisServeOrWithinTheGraceToTheOneBefore) {
    struct Case {
        std::uint64_t at;
        std::uint64_t lands;
    };
    // Serves after reads 100 and 500 (the reads after them 101 and 501).
    for (const Case c :
         {Case{700, 501}, Case{560, 101}, Case{561, 501}, Case{120, 0}, Case{50, 0}}) {
        Replay r(1000, {100, 500});
        r.watcher.setPaused(true);
        r.watcher.toRead(c.at);
        r.runOn();
        ASSERT_EQ(r.made, c.at);
        r.watcher.backBall();
        r.runOn();
        EXPECT_EQ(r.made, c.lands) << "from " << c.at;
    }
}

TEST(ReplayWatcher, OnABallGoesToTheNextServeSeenOrMet) {
    Replay r(2000, {100, 500, 900});
    r.watcher.setPaused(true);
    // None seen yet: the jump ends at the next serve it meets.
    r.watcher.forwardBall();
    r.runOn();
    EXPECT_EQ(r.made, 101u);
    r.watcher.forwardBall();
    r.runOn();
    EXPECT_EQ(r.made, 501u);
    // Back to the start, then on: to the serve seen before.
    r.watcher.home();
    r.runOn();
    EXPECT_EQ(r.made, 0u);
    r.watcher.forwardBall();
    r.runOn();
    EXPECT_EQ(r.made, 101u);
    EXPECT_EQ(r.watcher.serves(), (std::vector<std::uint64_t>{101, 501}));
}

TEST(ReplayWatcher, JumpsRepeatedFromWhereTheLastLanded) {
    Replay r(3000, {100, 500, 900, 1300});
    r.watcher.setPaused(true);
    for (const std::uint64_t to : {101u, 501u}) {
        r.watcher.forwardBall();
        r.runOn();
        EXPECT_EQ(r.made, to);
    }
    r.watcher.toRead(1000);
    r.runOn();
    for (const std::uint64_t to : {901u, 501u}) {
        r.watcher.backBall();
        r.runOn();
        EXPECT_EQ(r.made, to);
    }
    // Ten seconds back twice from 501 (501 ticks): 201, then the start.
    for (const std::uint64_t to : {201u, 0u}) {
        r.watcher.backTen();
        r.runOn();
        EXPECT_EQ(r.made, to);
    }
}

TEST(ReplayWatcher, AStepMakesOneReadThenHolds) {
    Replay r(100);
    r.watcher.step();  // playing: it pauses first
    EXPECT_TRUE(r.watcher.paused());
    r.runOn();
    EXPECT_EQ(r.made, 1u);
    r.watcher.step();
    r.watcher.step();  // asked again before the first is made
    r.runOn();
    EXPECT_EQ(r.made, 3u);
    r.watcher.setPaused(false);
    r.runOn();
    EXPECT_EQ(r.made, 100u);
}

}  // namespace
}  // namespace rovenda
