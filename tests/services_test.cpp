#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "services/clock.h"
#include "services/errors.h"
#include "services/input.h"
#include "services/machine.h"
#include "services/numbers.h"
#include "services/random.h"
#include "services/sound.h"
#include "services/text.h"
#include "tests/support/headless_run.h"
#include "tests/support/test_host.h"

namespace rovenda {
namespace {

using testing::screenRow;
using testing::TestHost;

struct ServicesTest : ::testing::Test {
    TestHost host;
    RunObserver events;
    Machine m{host, events};

    // What the queue holds, entry by entry, as (frequency, units).
    std::vector<std::pair<int, long>> queued() {
        std::vector<std::pair<int, long>> entries;
        m.sound.play(1000.0, [&](int frequency, double seconds) {
            if (frequency < 0) return;
            entries.emplace_back(frequency, std::lround(seconds * SoundQueue::unitsPerSecond));
        });
        return entries;
    }
};

TEST_F(ServicesTest, NextRandomFromZero) {
    m.randomState = 0;
    EXPECT_EQ(nextRandom(m), 12820163.0f / 16777216.0f);
    EXPECT_EQ(m.randomState, 12820163u);
}

TEST_F(ServicesTest, SeedReplacesTheMiddleBitsOnly) {
    m.randomState = 0xABCDEF;
    seedRandom(m, 0);
    EXPECT_EQ(m.randomState, 0x0000EFu);
    seedRandom(m, 1);
    EXPECT_EQ(m.randomState, 0x3FF0EFu);
    // Values whose second word is not zero, so that it shows which words are mixed: 59 is
    // 0x404D8000... as a double, 0.1 (as a single) 0x3FB99999A0000000.
    seedRandom(m, 59);
    EXPECT_EQ(m.randomState, 0xC04DEFu);
    seedRandom(m, 0.1f);
    EXPECT_EQ(m.randomState, 0xA620EFu);
}

TEST(TimeText, RoundsTheSecondsAndCarries) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {(12 * 3600 + 59) * 100 + 49, "12:00:59"},
        {(12 * 3600 + 59) * 100 + 50, "12:01:00"},
        {(23 * 3600 + 59 * 60 + 59) * 100 + 50, "24:00:00"},
        {0, "00:00:00"},
    };
    for (const auto& [centiseconds, text] : cases) EXPECT_EQ(timeText(centiseconds), text);
    EXPECT_EQ(rightPart("12:01:07", 2), "07");
    EXPECT_EQ(rightPart("ab", 5), "ab");
    EXPECT_EQ(numericValue("07"), 7.0f);
    EXPECT_EQ(numericValue("x"), 0.0f);
}

TEST(Format, FieldsAlignRightAndOverflowWithPercent) {
    const std::tuple<const char*, float, const char*> cases[] = {
        {"#####", 0, "    0"},    {"#####", 60, "   60"},       {"#####", 6800, " 6800"},
        {"#####", -5, "   -5"},   {"#####", 123456, "%123456"}, {"Ball #  ", 3, "Ball 3  "},
        {"#####", 2.5f, "    2"}, {"#####", 3.5f, "    4"},
    };
    for (const auto& [format, value, text] : cases)
        EXPECT_EQ(formatValue(format, value), text) << value;
    EXPECT_THROW(formatValue("none", 1), FatalError);
}

// A coordinate or a cursor place: to the nearest whole number, halves to even, and an
// overflow outside -32768 to 32767 (so 32767.5, which rounds up to 32768, is one, and
// -32768.5, which rounds to -32768, is not).
TEST(WholeNumber, RoundsHalvesToEvenWithinSixteenBits) {
    const std::pair<float, long> cases[] = {
        {0.5f, 0},          {1.5f, 2},          {2.5f, 2},        {-0.5f, 0},
        {-1.5f, -2},        {-2.5f, -2},        {2.4999998f, 2},  {159.75f, 160},
        {-0.25f, 0},        {32767.49f, 32767}, {32767.f, 32767}, {-32768.5f, -32768},
        {-32768.f, -32768}, {0x1p-149f, 0},
    };
    for (const auto& [value, whole] : cases) EXPECT_EQ(toInteger(value), whole) << value;
    for (const float value :
         {32767.5f, 32768.f, -32768.51f, -32769.f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN})
        EXPECT_THROW(toInteger(value), FatalError) << value;
}

TEST(NumberEntry, ReadsOneNumberOrNothing) {
    const std::string zeros255(255, '0');
    const std::string zeros300(300, '0');
    const std::pair<std::string, float> accepted[] = {
        {"5", 5},
        {"7.5", 7.5f},
        {"", 0},
        {"   ", 0},
        {"  10", 10},
        {"&HA", 10},
        {"&hff", 255},
        {"&O17", 15},
        {"&HFFFF", -1},
        {"-3", -3},
        {"1e1", 10},
        {"2.5D0", 2.5f},
        {".5", 0.5f},
        {"+4.", 4},
        {"5.5", 5.5f},
        {" 5", 5},
        {"&o7", 7},
        // Long entries are read whole: no length cuts the number short.
        {zeros255 + "5", 5},
        {zeros300 + "7", 7},
        {"0." + zeros300 + "1e301", 1},
        {"&H" + zeros300 + "12", 18},
    };
    for (const auto& [entry, value] : accepted) {
        const auto parsed = parseEntry(entry);
        ASSERT_TRUE(parsed.has_value()) << entry;
        EXPECT_EQ(*parsed, value) << entry;
    }
    // One group of entries a line, as the comments say.
    // clang-format off
    const std::string refused[] = {
        "abc", "5x", "1 2", ".", "-", "&H", "&H10000", "1e99", "5 x",
        // Nothing may follow the number, not even a blank.
        "5 ", " 5 ", "&H5 ", "  10 ", zeros300 + "7 ",
        // Only "&H" and "&O" start a prefixed number.
        "&7", "&12", "&", "&X1", "&O8",
        // A byte of 128 or more is a character like any other ("\x35" is the 5 after it).
        "5\xE9", "\xE9", "\x80\x35",
    };
    // clang-format on
    for (const std::string& entry : refused) EXPECT_FALSE(parseEntry(entry).has_value()) << entry;
    EXPECT_EQ(numericValue("&7"), 0.0f);
    EXPECT_EQ(numericValue("&O7"), 7.0f);
}

TEST_F(ServicesTest, ReadNumberRefusesWithRedoFromStart) {
    host.pendingKeys = {"a", "b", "c", "\r", "7", "x", "\b", ".", "5", "\r"};
    placeCursor(m, 12, 1);
    EXPECT_EQ(readNumber(m, "Skill"), 7.5f);
    EXPECT_EQ(screenRow(m.screen, 12), "Skill? abc");
    EXPECT_EQ(screenRow(m.screen, 13), "Redo from start");
    EXPECT_EQ(screenRow(m.screen, 14), "Skill? 7.5");
    EXPECT_EQ(m.screen.cursorRow(), 14);
}

// A person at the prompt: one key arrives before each read. A prompt that reads on after
// the last key would wait for ever: that fails the test instead.
struct Typist final : Host {
    std::vector<std::string> keys;
    std::size_t next = 0;
    // Each call of lineEntry, with how many keys had been typed by then.
    std::vector<std::pair<bool, std::size_t>> lineEntries;
    void lineEntry(bool typing) noexcept override { lineEntries.emplace_back(typing, next); }
    // And each call of keyChoice, alike.
    std::vector<std::pair<KeyChoice, std::size_t>> keyChoices;
    void keyChoice(KeyChoice which) noexcept override { keyChoices.emplace_back(which, next); }
    void deliverKeys(std::uint64_t, Keyboard& k) override {
        if (next == keys.size()) throw std::runtime_error("read past the last key typed");
        k.push(keys[next++]);
    }
    void hold(const Screen&) override {}
    std::int32_t timeOfDay() override { return 0; }
};

struct NumberPromptTest : ::testing::Test {
    Typist typist;
    RunObserver events;
    Machine m{typist, events};

    void type(const std::string& text) {
        for (char c : text) typist.keys.emplace_back(1, c);
    }
    void backspace(int times) { typist.keys.insert(typist.keys.end(), times, "\b"); }
    float read(int row) {
        placeCursor(m, static_cast<float>(row), 1);
        return readNumber(m, "N");
    }
};

TEST_F(NumberPromptTest, TheHostHearsWhenTheLineStartsAndEndsHoweverItEnds) {
    // One line from the first read to the accepted entry, a refused entry and its "Redo
    // from start" included.
    type("5x\r7\r");
    EXPECT_EQ(read(12), 7.0f);
    using Entries = std::vector<std::pair<bool, std::size_t>>;
    EXPECT_EQ(typist.lineEntries, (Entries{{true, 0}, {false, 5}}));

    // A read that ends the run inside the line still closes it.
    typist.lineEntries.clear();
    type("4");
    EXPECT_THROW(read(14), std::runtime_error);
    EXPECT_EQ(typist.lineEntries, (Entries{{true, 5}, {false, 6}}));
}

// The key prompt's wait: the host hears which key is chosen from the first read until
// the key came, through the empty reads before it, and the end however the wait ends.
TEST_F(NumberPromptTest, TheHostHearsWhichKeyIsChosenUntilItComes) {
    using Choices = std::vector<std::pair<KeyChoice, std::size_t>>;
    typist.keys = {"", "", "x"};
    EXPECT_EQ(readChosenKey(m, KeyChoice::serve), "x");
    EXPECT_EQ(typist.keyChoices, (Choices{{KeyChoice::serve, 0}, {KeyChoice::none, 3}}));

    typist.keyChoices.clear();
    EXPECT_THROW(readChosenKey(m, KeyChoice::sound), std::runtime_error);
    EXPECT_EQ(typist.keyChoices, (Choices{{KeyChoice::sound, 3}, {KeyChoice::none, 3}}));
}

TEST_F(NumberPromptTest, ALongEntryWrapsAndIsReadWhole) {
    type(std::string(300, '0') + "7\r");
    EXPECT_EQ(read(12), 7.0f);
    // "N? " and 77 characters fill row 12; the other 224 run on over three more rows.
    EXPECT_EQ(screenRow(m.screen, 12), "N? " + std::string(77, '0'));
    EXPECT_EQ(screenRow(m.screen, 13), std::string(80, '0'));
    EXPECT_EQ(screenRow(m.screen, 14), std::string(80, '0'));
    EXPECT_EQ(screenRow(m.screen, 15), std::string(63, '0') + "7");
    EXPECT_EQ(m.screen.cursorRow(), 15);
    EXPECT_EQ(m.screen.cursorColumn(), 65);
}

TEST_F(NumberPromptTest, BackspaceAcrossTheWrapErasesOnTheRowAbove) {
    // The "5" wraps to row 13; two Backspaces take it and then the last zero of row 12,
    // and the "7" typed next stands where that zero was.
    type(std::string(77, '0') + "5");
    backspace(2);
    type("7\r");
    EXPECT_EQ(read(12), 7.0f);
    EXPECT_EQ(screenRow(m.screen, 12), "N? " + std::string(76, '0') + "7");
    EXPECT_EQ(screenRow(m.screen, 13), "");
    EXPECT_EQ(m.screen.cursorRow(), 12);
    EXPECT_EQ(m.screen.cursorColumn(), 81);
}

TEST_F(NumberPromptTest, TheEchoScrollsAtTheFootOfTheWindowAndBackspaceFollowsIt) {
    // At row 24 the wrap scrolls the window: the entry's first row moves up to row 23,
    // and Backspace erases there.
    type(std::string(77, '0') + "12");
    backspace(3);
    type("34\r");
    EXPECT_EQ(read(24), 34.0f);
    EXPECT_EQ(screenRow(m.screen, 22), "");
    EXPECT_EQ(screenRow(m.screen, 23), "N? " + std::string(76, '0') + "3");
    EXPECT_EQ(screenRow(m.screen, 24), "4");
    EXPECT_EQ(m.screen.cursorRow(), 24);
}

TEST_F(NumberPromptTest, ABlankAfterTheNumberAndAHighByteAreRefused) {
    type("5 \r");
    type("5\xE9\r");
    type("\xE9\b5\r");
    EXPECT_EQ(read(10), 5.0f);
    EXPECT_EQ(screenRow(m.screen, 10), "N? 5");
    EXPECT_EQ(screenRow(m.screen, 11), "Redo from start");
    EXPECT_EQ(screenRow(m.screen, 12), "N? 5\xE9");
    EXPECT_EQ(screenRow(m.screen, 13), "Redo from start");
    // The high byte was echoed and Backspace took it back like any other character.
    EXPECT_EQ(screenRow(m.screen, 14), "N? 5");
    EXPECT_EQ(m.screen.cursorColumn(), 5);
}

TEST_F(ServicesTest, MfaembQueuesTwoArticulatedNotes) {
    playMusic(m, "mb");
    playMusic(m, "mfaemb");
    EXPECT_FALSE(m.music.foreground);
    const std::vector<std::pair<int, long>> expected = {{1760, 175}, {0, 25}, {1319, 175}, {0, 25}};
    EXPECT_EQ(queued(), expected);
    EXPECT_EQ(host.soundWaits, 0);
}

TEST_F(ServicesTest, ForegroundMusicWaitsForTheQueue) {
    playMusic(m, "a");
    EXPECT_TRUE(m.music.foreground);
    EXPECT_GT(host.soundWaits, 0);
}

// In the foreground a tone first waits for what is queued to (nearly) play out; in the
// background it queues behind it at once.
TEST_F(ServicesTest, AForegroundToneWaitsForTheQueue) {
    tone(m, 440, 2);
    EXPECT_EQ(m.sound.size(), 1);
    EXPECT_EQ(host.soundWaits, 0);  // nothing was queued before it
    tone(m, 880, 2);
    EXPECT_GT(host.soundWaits, 0);
    EXPECT_EQ(queued(), (std::vector<std::pair<int, long>>{{880, 44}}));

    playMusic(m, "mb");
    host.soundWaits = 0;
    tone(m, 440, 2);
    tone(m, 880, 2);
    EXPECT_EQ(host.soundWaits, 0);
    EXPECT_EQ(queued(), (std::vector<std::pair<int, long>>{{440, 44}, {880, 44}}));
}

TEST_F(ServicesTest, NotesAndLengths) {
    EXPECT_EQ(noteFrequency(9, 4), 1760);
    EXPECT_EQ(noteFrequency(4, 4), 1319);
    EXPECT_EQ(noteFrequency(9, 2), 440);
    EXPECT_EQ(noteUnits(4, 120), 200);
    playMusic(m, "mb C# d- B8 e");
    const std::vector<std::pair<int, long>> expected = {{noteFrequency(1, 4), 175},
                                                        {0, 25},
                                                        {noteFrequency(1, 4), 175},
                                                        {0, 25},
                                                        {noteFrequency(11, 4), 87},
                                                        {0, 13},
                                                        {1319, 175},
                                                        {0, 25}};
    EXPECT_EQ(queued(), expected);
}

TEST_F(ServicesTest, BadMusicIsRefusedBeforeAnythingPlays) {
    for (const char* text : {"mbx", "mb a o3", "mb l4", "mb a0", "mb a65", "mq"}) {
        EXPECT_THROW(playMusic(m, text), FatalError) << text;
        EXPECT_EQ(m.sound.size(), 0) << text;
    }
}

TEST_F(ServicesTest, ToneLengthsAndStops) {
    playMusic(m, "mb");
    tone(m, 440, 2);
    tone(m, 0, 1);
    tone(m, 600, 0.01f);  // 0.22 units: rounds to nothing
    const std::vector<std::pair<int, long>> expected = {{440, 44}, {0, 22}};
    EXPECT_EQ(queued(), expected);

    tone(m, 200, 20);
    tone(m, 880, 2);
    EXPECT_EQ(m.sound.size(), 2);
    tone(m, 1200, 0);  // silences and empties the queue; the frequency is not looked at
    EXPECT_EQ(m.sound.size(), 0);
    tone(m, 5, 0);
}

TEST_F(ServicesTest, ToneRangesAreChecked) {
    playMusic(m, "mb");
    const std::pair<int, float> bad[] = {{36, 1}, {32768, 1}, {-1, 1}, {440, -1}, {440, 65536}};
    for (const auto& [frequency, duration] : bad)
        EXPECT_THROW(tone(m, frequency, duration), FatalError) << frequency << " " << duration;
    tone(m, 37, 65535);
    tone(m, 32767, 1);
    EXPECT_EQ(m.sound.size(), 2);
}

TEST_F(ServicesTest, AFullQueueWaitsForRoom) {
    playMusic(m, "mb");
    for (int i = 0; i < SoundQueue::capacity; ++i) tone(m, 440, 1);
    EXPECT_TRUE(m.sound.full());
    EXPECT_EQ(host.soundWaits, 0);
    tone(m, 880, 1);
    EXPECT_EQ(host.soundWaits, 1);
    EXPECT_EQ(m.sound.size(), 1);
}

TEST(SoundQueueClock, NearlyPlayedOutIsTheLastPeriodOfTheLastEntry) {
    SoundQueue q;
    q.push({440, 3});
    q.push({0, 3});
    auto skip = [&](double s) { q.play(s, [](int, double) {}); };
    EXPECT_FALSE(q.nearlyPlayedOut());
    skip(3 / SoundQueue::unitsPerSecond);
    EXPECT_FALSE(q.nearlyPlayedOut());
    skip(2.0 / SoundQueue::unitsPerSecond);  // one unit left: 1.5 periods
    EXPECT_FALSE(q.nearlyPlayedOut());
    skip(0.4 / SoundQueue::unitsPerSecond);
    EXPECT_TRUE(q.nearlyPlayedOut());

    // The entry playing in its last period is not enough while another waits behind it.
    SoundQueue two;
    two.push({440, 1});  // 1.5 periods
    two.push({0, 3});
    two.play(0.6 / SoundQueue::clockHz, [](int, double) {});
    EXPECT_FALSE(two.nearlyPlayedOut());
}

TEST(SoundQueueClock, ALookAheadNumbersTheEntriesAndChangesNothing) {
    SoundQueue q;
    for (const SoundEntry e : {SoundEntry{440, 3}, SoundEntry{0, 2}, SoundEntry{880, 5}}) q.push(e);
    q.play(3 / SoundQueue::unitsPerSecond + 1e-9, [](int, double) {});  // the first played out
    std::vector<int> seen;
    auto numbers = q.look(0, [&](const SoundEntry& e) { seen.push_back(e.frequency); });
    EXPECT_EQ(numbers.first, 1u);
    EXPECT_EQ(numbers.end, 3u);
    EXPECT_EQ(seen, (std::vector<int>{0, 880}));
    seen.clear();
    q.look(2, [&](const SoundEntry& e) { seen.push_back(e.frequency); });
    EXPECT_EQ(seen, std::vector<int>{880});
    EXPECT_EQ(q.size(), 2);
    EXPECT_FALSE(q.nearlyPlayedOut());

    // Emptied, the queue goes on numbering where it was; what it held left it.
    q.clear();
    q.push({300, 1});
    seen.clear();
    numbers = q.look(0, [&](const SoundEntry& e) { seen.push_back(e.frequency); });
    EXPECT_EQ(numbers.first, 3u);
    EXPECT_EQ(numbers.end, 4u);
    EXPECT_EQ(seen, std::vector<int>{300});

    // Around the ring: the numbers keep counting past the capacity.
    for (int i = 0; i < 2 * SoundQueue::capacity; ++i) {
        q.play(1, [](int, double) {});
        q.push({100 + i, 1});
    }
    seen.clear();
    numbers = q.look(0, [&](const SoundEntry& e) { seen.push_back(e.frequency); });
    EXPECT_EQ(numbers.first, 3u + 2 * SoundQueue::capacity);
    EXPECT_EQ(seen, std::vector<int>{100 + 2 * SoundQueue::capacity - 1});
}

TEST_F(ServicesTest, CursorAndPrinting) {
    EXPECT_THROW(placeCursor(m, 0, 1), FatalError);
    EXPECT_THROW(placeCursor(m, 26, 1), FatalError);
    EXPECT_THROW(placeCursor(m, 1, 81), FatalError);
    placeCursor(m, 25, 80);

    // A text longer than the rest of the line starts on the next line.
    placeCursor(m, 3, 75);
    printText(m, "0123456789");
    EXPECT_EQ(m.screen.cell(4, 1), '0');
    EXPECT_EQ(m.screen.cell(3, 75), '\0');

    // Filling the last column leaves the cursor there until more is printed.
    placeCursor(m, 5, 79);
    printText(m, "ab");
    printLineEnd(m);
    EXPECT_EQ(m.screen.cursorRow(), 6);

    // Row 24 scrolls the window; row 25 stays.
    placeCursor(m, 25, 1);
    printText(m, "status");
    placeCursor(m, 1, 1);
    printText(m, "top");
    placeCursor(m, 24, 1);
    printText(m, "bottom");
    printLineEnd(m);
    EXPECT_EQ(m.screen.cursorRow(), 24);
    EXPECT_EQ(m.screen.cell(23, 1), 'b');
    EXPECT_EQ(m.screen.cell(24, 1), '\0');
    EXPECT_EQ(m.screen.cell(25, 1), 's');
    EXPECT_NE(m.screen.cell(1, 1), 't');
}

TEST_F(ServicesTest, ReadKeyNeverWaits) {
    EXPECT_EQ(readKey(m), "");
    EXPECT_EQ(host.holds, 1);
    host.pendingKeys = {"a", "A", std::string("\0K", 2)};
    EXPECT_EQ(readKey(m), "a");
    EXPECT_EQ(readKey(m), "A");
    EXPECT_EQ(readKey(m), std::string("\0K", 2));
    EXPECT_EQ(m.keyboard.readsMade(), 4u);
    EXPECT_EQ(host.holds, 1);
}

TEST(KeyboardBuffer, HoldsFifteenKeys) {
    Keyboard k;
    for (int i = 0; i < 20; ++i) k.push(std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(k.size(), 15u);
    EXPECT_EQ(k.read(), "a");
    EXPECT_TRUE(k.push("z"));
    k.discard();
    EXPECT_EQ(k.read(), "");
    EXPECT_EQ(k.readsMade(), 2u);
}

}  // namespace
}  // namespace rovenda
