#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/headless_run.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using testing::cursorLeft;
using testing::cursorRight;
using testing::endAt;
using testing::keyAt;
using testing::recordingOf;
using testing::servePoll;
using testing::typed;
using testing::usualStart;

constexpr int paddleY = 168;

// Keys for the serve wait of ball 1: batch i enters before its i-th read. One key a
// read keeps a single poll draining, however many keys there are.
struct Case {
    const char* name;
    std::vector<std::vector<std::string>> batches;
    std::uint64_t end;  // reads after the serve wait began
    int left;           // where the paddle then stands
};

std::vector<std::vector<std::string>> oneARead(const std::string& key, int count) {
    return std::vector<std::vector<std::string>>(static_cast<std::size_t>(count), {key});
}

testing::HeadlessRun serveWait(const std::string& start, const Case& c) {
    std::string body = start;
    for (std::size_t i = 0; i < c.batches.size(); ++i)
        for (const std::string& key : c.batches[i]) body += keyAt(servePoll() + i, key);
    return testing::runRecording(recordingOf("12:00:07", body + endAt(servePoll() + c.end)));
}

// The paddle line of the serve wait with the paddle at `left`. The paddle goes on by
// XOR, so where it lies over the border the two colours mix.
std::vector<std::uint8_t> paddleLine(int left) {
    std::vector<std::uint8_t> line(320, 0);
    line[8] = line[308] = 3;
    for (int x = left; x <= left + 20; ++x) line[static_cast<std::size_t>(x)] ^= 1;
    return line;
}

void expectPaddleAt(const testing::HeadlessRun& r, const testing::HeadlessRun& still, int left) {
    const std::vector<std::uint8_t> expected = paddleLine(left);
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t want =
                y == paddleY ? expected[static_cast<std::size_t>(x)] : still.screen.pixel(x, y);
            if (r.screen.pixel(x, y) != want && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(r.screen.pixel(x, y))
                              << ", expected " << int(want);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The serve wait with no key, shared by the tests; run when a test first asks for it.
const testing::HeadlessRun& still() {
    static const testing::HeadlessRun run = serveWait(usualStart(), {"no key", {}, 3, 150});
    return run;
}

TEST(PaddleRun, TheNoKeyCaseShowsThePaddleWhereItWasBuilt) {
    ASSERT_EQ(still().result.status, 0);
    ASSERT_EQ(still().screen.mode(), DisplayMode::colour320);
    for (int x = 0; x < 320; ++x)
        EXPECT_EQ(still().screen.pixel(x, paddleY), paddleLine(150)[static_cast<std::size_t>(x)])
            << x;
}

TEST(PaddleRun, MovesByFivesAndClampsOncePerPoll) {
    auto thirtyLeftTwoRight = oneARead("a", 30);
    thirtyLeftTwoRight.push_back({"d"});
    thirtyLeftTwoRight.push_back({"d"});
    const Case cases[] = {
        {"one left", {{"a"}}, 3, 145},
        {"one right", {{"d"}}, 3, 155},
        {"28 left", oneARead("a", 28), 29, 10},
        {"29 left, clamped", oneARead("a", 29), 30, 8},
        {"27 right", oneARead("d", 27), 28, 285},
        {"28 right, clamped", oneARead("d", 28), 29, 288},
        // Clamped stepwise it would stand at 18.
        {"30 left then 2 right in one poll", thirtyLeftTwoRight, 33, 10},
        {"three waiting lefts", {{"a", "a", "a"}}, 5, 135},
        // The noise key ends its poll; the left key behind it moves the next one.
        {"left, noise, left: first poll", {{"a", "n", "a"}}, 2, 145},
        {"left, noise, left: second poll", {{"a", "n", "a"}}, 4, 140},
        {"noise, left", {{"n", "a"}}, 3, 145},
        // A key of no binding ends the drain and is gone.
        {"left, unbound, left: first poll", {{"a", "x", "a"}}, 2, 145},
        {"left, unbound, left: second poll", {{"a", "x", "a"}}, 4, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = serveWait(usualStart(), c);
        EXPECT_EQ(r.result.status, 0);
        if (c.left == 150) {
            EXPECT_EQ(r.screen.version(), still().screen.version()) << "redrawn without a move";
        }
        expectPaddleAt(r, still(), c.left);
    }
}

TEST(PaddleRun, AStandingPaddleIsNotRedrawn) {
    const Case cases[] = {
        {"left and right", {{"a", "d"}}, 3, 150},
        {"upper-case A is not the bound a", {{"A"}}, 3, 150},
        {"unbound key", {{"x"}}, 3, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = serveWait(usualStart(), c);
        expectPaddleAt(r, still(), c.left);
        EXPECT_EQ(r.screen.version(), still().screen.version());
    }
    // Held against the left end, the paddle draws nothing more.
    auto pushing = oneARead("a", 29);
    const auto atEnd = serveWait(usualStart(), {"at 8", pushing, 31, 8});
    pushing.push_back({});
    pushing.push_back({"a"});
    const auto pushed = serveWait(usualStart(), {"at 8, left again", pushing, 33, 8});
    expectPaddleAt(pushed, still(), 8);
    EXPECT_EQ(pushed.screen.version(), atEnd.screen.version());
}

TEST(PaddleRun, ExtendedKeysCanBeTheBindings) {
    const std::string start = keyAt(0, cursorRight) + keyAt(0, cursorLeft) + typed("sn5\r");
    const Case cases[] = {
        {"cursor left", {{cursorLeft}}, 3, 145},
        {"cursor right", {{cursorRight, cursorRight}}, 4, 160},
        // The letter of the scan code is another key.
        {"K is not cursor left", {{"K"}}, 3, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPaddleAt(serveWait(start, c), still(), c.left);
    }
}

}  // namespace
}  // namespace rovenda
