/*
 * Renders queued notes to 16-bit samples without a sound device and checks their length, pitch,
 * loudness and silences; the last test checks how ClockDrain empties a queue by time alone. The
 * play helper pulls a queue through one synth, soundingSamples finds where the sound ends, and
 * samplesOf turns queue units into the expected sample count. Spectrum checks use toneStrength
 * over a stretch that lies wholly inside the note.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "hosts/core/synth.h"
#include "hosts/window/sdl_audio.h"
#include "tests/window/window_support.h"

namespace rovenda {
namespace {

using window_testing::toneStrength;

constexpr int rate = 48000;

// Plays the queue out in device-sized buffers.
std::vector<std::int16_t> play(SoundQueue& queue, double seconds, int buffer = 512) {
    // One synth serves the whole playback, so what it carries from one buffer to the next is
    // tested too.
    SquareSynth synth(rate);
    std::vector<std::int16_t> out;
    const auto total = static_cast<std::size_t>(seconds * rate);
    // Whole buffers are appended, so the result can run past the total: 0.3 s is 14400 samples,
    // but 512 at a time gives 14848.
    while (out.size() < total) {
        std::vector<std::int16_t> chunk(static_cast<std::size_t>(buffer));
        synth.render(queue, chunk.data(), buffer);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// Counts up to and including the last nonzero sample, so silences between notes are part of the
// length; an entirely quiet result gives 0.
std::size_t soundingSamples(const std::vector<std::int16_t>& s) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0) last = i + 1;
    return last;
}

double samplesOf(double units) { return units / SoundQueue::unitsPerSecond * rate; }

TEST(SquareSynth, ToneLastsExactlyItsUnits) {
    // 44 units are about 5438 samples, a multiple of none of these sizes, so the tone has to stop
    // partway through a buffer.
    for (const int buffer : {512, 441, 1024}) {
        SoundQueue queue;
        queue.push({440, 44});
        const auto s = play(queue, 0.3, buffer);
        EXPECT_NEAR(static_cast<double>(soundingSamples(s)), samplesOf(44), 1.0)
            << "buffer " << buffer;
    }
}

TEST(SquareSynth, ManyShortEntriesKeepTheQueueClock) {
    SoundQueue queue;
    // A unit is about 123.6 samples. Rounding each of the 36 short entries on its own would drift
    // by many samples, while the sum may be off by one at most.
    for (int i = 0; i < 18; ++i) {
        queue.push({1760, 1});
        queue.push({0, 1});
    }
    queue.push({1319, 175});
    const auto s = play(queue, 1.0);
    EXPECT_NEAR(static_cast<double>(soundingSamples(s)), samplesOf(36 + 175), 1.0);
}

TEST(SquareSynth, SquareOfTheFrequencyAtAModerateVolume) {
    SoundQueue queue;
    queue.push({440, 200});
    const auto s = play(queue, 0.5);
    const std::size_t n = 19200;  // 0.4 s: 176 whole periods
    const double fundamental = toneStrength(s, 0, n, 440, rate);
    // A square of height h has a fundamental of 4h/pi and odd harmonics of 1/k of it.
    EXPECT_NEAR(fundamental, 0.2 * 4 / std::numbers::pi, 0.01);
    // 1320 Hz is the third harmonic. A square has no even ones, so 880 Hz must be almost absent,
    // as must the unrelated 500 Hz.
    EXPECT_NEAR(toneStrength(s, 0, n, 1320, rate), fundamental / 3, 0.01);
    EXPECT_LT(toneStrength(s, 0, n, 880, rate), 0.002);
    EXPECT_LT(toneStrength(s, 0, n, 500, rate), 0.002);
}

// A 7040 Hz square's fifth harmonic (35200 Hz) lies past Nyquist; played naively it
// would fold back to 12800 Hz at a fifth of the fundamental.
TEST(SquareSynth, HighNotesDoNotAlias) {
    SoundQueue queue;
    queue.push({7040, 200});
    const auto s = play(queue, 0.5);
    const std::size_t n = 19200;
    const double fundamental = toneStrength(s, 0, n, 7040, rate);
    EXPECT_GT(fundamental, 0.2);
    EXPECT_LT(toneStrength(s, 0, n, 12800, rate), fundamental * 0.03);
    // The seventh (49280 Hz) would fold to 1280 Hz.
    EXPECT_LT(toneStrength(s, 0, n, 1280, rate), fundamental * 0.03);
}

TEST(SquareSynth, NotesAboveNyquistStayQuiet) {
    SoundQueue queue;
    // Half the rate is 24000 Hz, so not even the fundamental fits. The 100 units outlast the 0.2 s
    // played.
    queue.push({30000, 100});
    const auto s = play(queue, 0.2);
    EXPECT_EQ(soundingSamples(s), 0u);
}

TEST(SquareSynth, PhaseRunsOnAcrossEntriesOfOneFrequency) {
    SoundQueue one, two;
    one.push({600, 88});
    two.push({600, 44});
    two.push({600, 44});
    EXPECT_EQ(play(one, 0.3), play(two, 0.3));
}

TEST(SquareSynth, SilencesAreQuiet) {
    SoundQueue queue;
    queue.push({0, 100});
    queue.push({440, 10});
    const auto s = play(queue, 0.5);
    const auto silent = static_cast<std::size_t>(samplesOf(100));
    // Stops one sample short of the computed end, leaving the same one-sample tolerance for the
    // start of the note.
    for (std::size_t i = 0; i + 1 < silent; ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_NEAR(static_cast<double>(soundingSamples(s)), samplesOf(110), 1.0);
}

TEST(ClockDrain, TakesWallTimeOffTheQueue) {
    using Clock = ClockDrain::Clock;
    SoundQueue queue;
    ClockDrain drain;
    // Made-up time points stand in for waiting, which keeps the result independent of the
    // machine's speed.
    const Clock::time_point t0{std::chrono::seconds(100)};
    drain.advance(queue, t0);
    queue.push({440, 44});  // 113.3 ms
    // Added while the queue stood empty: it starts at the next look, not before.
    drain.advance(queue, t0 + std::chrono::milliseconds(500));
    EXPECT_EQ(queue.size(), 1);
    drain.advance(queue, t0 + std::chrono::milliseconds(600));
    EXPECT_EQ(queue.size(), 1);
    // Counted from the look at 500 ms, 100 ms had passed at 600 and the entry stayed; now 114 ms
    // exceed its 113.3 ms and it goes.
    drain.advance(queue, t0 + std::chrono::milliseconds(614));
    EXPECT_EQ(queue.size(), 0);
}

}  // namespace
}  // namespace rovenda
