// The clock --verify keeps: a game waiting for its sound queue waits as long as in the
// window, which looks at the queue once a period of the queue clock.

#include <gtest/gtest.h>

#include "formats/recording.h"
#include "hosts/headless/verify_host.h"
#include "services/machine.h"
#include "services/observer.h"
#include "services/sound.h"

namespace rovenda {
namespace {

constexpr double look = 1.0 / SoundQueue::clockHz;

struct Waiting {
    Recording recording =
        Recording::fromText("rovenda-recording 1\ntime 12:00:07\nend 0\n", "test.rec");
    VerifyHost host{recording};
    ObserverList observers;
    Machine m{host, observers};
};

// A unit is 1.5 periods. A wait for the queue to play out ends at the first look that
// leaves the last entry in its last period; a wait for room at the first look after
// which the entry playing has left.
TEST(VerifyClock, AWaitForTheSoundLastsTheLooksTheWindowMakes) {
    {
        Waiting w;
        w.m.sound.push({440, 10});  // 15 periods
        w.m.sound.push({0, 3});     // 4.5 periods: the wait ends with half of one left
        waitForQueue(w.m);
        EXPECT_NEAR(w.host.seconds(), 19 * look, look / 4);
        EXPECT_EQ(w.m.sound.size(), 1);
    }
    {
        Waiting w;
        w.m.sound.push({440, 2});  // 3 periods
        w.m.sound.push({0, 2});
        w.m.sound.push({440, 3});
        waitForQueue(w.m);
        EXPECT_NEAR(w.host.seconds(), 10 * look, look / 4);
    }
    {
        // A full queue: the next tone waits until the first entry has played (and, the
        // music in the background, no longer).
        Waiting w;
        playMusic(w.m, "mb");
        for (int i = 0; i < SoundQueue::capacity; ++i) w.m.sound.push({440, 2});
        tone(w.m, 880, 1);
        EXPECT_NEAR(w.host.seconds(), 3 * look, look / 4);
        EXPECT_TRUE(w.m.sound.full());
    }
    {
        // Nothing queued: the game looks once and goes on.
        Waiting w;
        waitForQueue(w.m);
        EXPECT_EQ(w.host.seconds(), 0);
    }
}

// A read that finds no key is a tick of the window's pace, a thirtieth of a second, and
// the queue plays on for that long; a silent queue as well as a sounding one.
TEST(VerifyClock, AHoldIsATickAndPlaysTheQueueOnByIt) {
    Waiting w;
    w.host.hold(w.m.screen);
    EXPECT_NEAR(w.host.seconds(), 1.0 / 30, 1e-12);
    w.m.sound.push({440, 13});  // 19.5 periods: longer than a tick (19.42)
    w.m.sound.push({0, 13});
    w.host.hold(w.m.screen);
    EXPECT_EQ(w.m.sound.size(), 2);
    w.host.hold(w.m.screen);
    EXPECT_EQ(w.m.sound.size(), 1);
    w.host.hold(w.m.screen);
    EXPECT_EQ(w.m.sound.size(), 0);
    EXPECT_NEAR(w.host.seconds(), 4.0 / 30, 1e-12);
}

}  // namespace
}  // namespace rovenda
