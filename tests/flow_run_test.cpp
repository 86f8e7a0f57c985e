#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/headless_run.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using testing::cursorLeft;
using testing::cursorRight;
using testing::endAt;
using testing::keyAt;
using testing::linesOf;
using testing::questionRead;
using testing::recordingOf;
using testing::servePoll;
using testing::typed;
using testing::typedOneARead;
using testing::usualStart;
using testing::wholeGame;

const std::string promptRight = "Choose a key to move the paddle right";
const std::string promptLeft = "Choose a key to move the paddle left ";
const std::string promptServe = "Choose a key to serve                ";
const std::string promptNoise = "Choose a key to turn noise on/off   ";
const std::string skillPrompt = "How good are you at this game (1-10)? ";
const std::string question = "Do you want to play another game?";
const std::string title1 = "Welcome to Rovenda";
const std::string title2 = "Morvaine Version 1";

std::string trimmed(const std::string& row) {
    const auto last = row.find_last_not_of(' ');
    return last == std::string::npos ? "" : row.substr(0, last + 1);
}

// The whole text grid, as the rows that must show something (trailing blanks dropped);
// every other row must be blank.
void expectRows(const testing::HeadlessRun& run, const std::map<int, std::string>& rows) {
    for (int r = 1; r <= 25; ++r) {
        const auto it = rows.find(r);
        EXPECT_EQ(trimmed(testing::textRow(run.screenText, r)), it == rows.end() ? "" : it->second)
            << "row " << r;
    }
}

std::map<int, std::string> titleAnd(const std::string& row12) {
    return {{7, std::string(11, ' ') + title1},
            {8, std::string(11, ' ') + title2},
            {12, trimmed(row12)}};
}

testing::HeadlessRun run(const std::string& body, const std::string& time = "12:00:07") {
    return testing::runRecording(recordingOf(time, body));
}

TEST(StartUp, SeedsFromTheSecondsPlaysMbAndShowsTheTitle) {
    const auto r = run(endAt(0));
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.soundLog, "music 0 mb\n");
    EXPECT_EQ(r.trace, "");
    expectRows(r, titleAnd(promptRight));
    EXPECT_EQ(r.screen.cursorRow(), 12);
    EXPECT_EQ(r.screen.cursorColumn(), 38);

    // Only the seconds of the time text reach the generator.
    const auto game = [](const std::string& time) {
        return linesOf(run(usualStart() + endAt(servePoll() + 1), time).trace, "launch");
    };
    EXPECT_EQ(game("12:00:07"), game("03:41:07"));
    EXPECT_NE(game("12:00:07"), game("12:00:08"));

    // The seconds as a double, its two high words XORed into bits 8 to 23 of the state
    // the program was loaded with (0x050000): 7 is 0x401C0000..., 59 is 0x404D8000...
    EXPECT_EQ(run(endAt(0), "12:00:07").randomState, 0x401C00u);
    EXPECT_EQ(run(endAt(0), "12:00:59").randomState, 0xC04D00u);
    EXPECT_EQ(run(endAt(0), "12:00:00").randomState, 0x000000u);
}

TEST(KeyPrompts, EachIsPrintedOverThePreviousWithoutEchoingTheKey) {
    const std::pair<std::string, std::string> stages[] = {
        {"", promptRight},    {"d", promptLeft},     {"da", promptServe},
        {"das", promptNoise}, {"dasn", skillPrompt},
    };
    for (const auto& [keys, prompt] : stages) {
        const auto r = run(typed(keys) + endAt(keys.size()));
        SCOPED_TRACE("after \"" + keys + "\"");
        EXPECT_EQ(r.result.status, 0);
        expectRows(r, titleAnd(prompt));
        EXPECT_EQ(r.screen.cursorRow(), 12);
        EXPECT_EQ(r.screen.cursorColumn(), static_cast<int>(prompt.size()) + 1);
    }
}

// A clash at any later prompt starts the choice again from the first, and all four are
// asked again: the bindings of the second round (j right, k left, l serve, m noise) are
// the ones the game uses, and the serve wait starts after four more prompt reads.
TEST(KeyPrompts, ARepeatedKeyAsksAllFourAgain) {
    for (const std::string clash : {"dd", "dad", "daa", "dasd", "dasa", "dass"}) {
        SCOPED_TRACE(clash);
        const auto back = run(typed(clash) + endAt(clash.size()));
        expectRows(back, titleAnd(promptRight));

        const std::uint64_t serveWait = clash.size() + 4 + 2;
        const auto r =
            run(typed(clash + "jklm5\r") + typed("kkl", serveWait) + endAt(serveWait + 5));
        ASSERT_EQ(testing::traceGames(r.trace).size(), 1u);
        const auto steps = testing::traceSteps(r.trace);
        ASSERT_FALSE(steps.empty()) << "l did not serve";
        EXPECT_EQ(steps[0].paddleLeft, 140) << "k did not move the paddle left twice";
    }
}

TEST(KeyPrompts, KeysAreTheirByteStrings) {
    struct Case {
        std::string right, left;
        bool clash;
    };
    const Case cases[] = {
        {"a", "A", false},                 // letters keep their case
        {"K", cursorLeft, false},          // an extended key is not its scan code's letter
        {cursorRight, cursorLeft, false},  // extended keys can be chosen
        {cursorLeft, cursorLeft, true},
        {"A", "A", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right + "/" + c.left);
        const auto r = run(keyAt(0, c.right) + keyAt(0, c.left) + endAt(2));
        expectRows(r, titleAnd(c.clash ? promptRight : promptServe));
    }
}

TEST(SkillPrompt, TakesOneToTenAndAsksAgainOtherwise) {
    enum class Outcome { accepted, silent, redo };
    struct Case {
        std::string entry;
        Outcome outcome;
        std::string game;  // the trace's game line when accepted
    };
    const Case cases[] = {
        {"1", Outcome::accepted, "game 0.100000001 6.4000001 6.4000001 0.0199999996"},
        {"10", Outcome::accepted, "game 1 10 10 0.200000003"},
        {"7.5", Outcome::accepted, "game 0.75 9 9 0.150000006"},
        {"&HA", Outcome::accepted, "game 1 10 10 0.200000003"},
        {" 10", Outcome::accepted, "game 1 10 10 0.200000003"},
        {"0.99", Outcome::silent, ""},
        {"10.01", Outcome::silent, ""},
        {"0", Outcome::silent, ""},
        {"-3", Outcome::silent, ""},
        {"", Outcome::silent, ""},
        {"abc", Outcome::redo, ""},
        {"5x", Outcome::redo, ""},
        {"5 ", Outcome::redo, ""},
        {"&HA ", Outcome::redo, ""},
        {"&7", Outcome::redo, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("entry \"" + c.entry + "\"");
        const std::uint64_t next = 4 + c.entry.size() + 1;
        const auto r = run(typed("dasn" + c.entry + "\r") + endAt(next));
        EXPECT_EQ(r.result.status, 0);
        const auto games = linesOf(r.trace, "game");
        if (c.outcome == Outcome::accepted) {
            ASSERT_EQ(games.size(), 1u);
            EXPECT_EQ(r.trace.substr(0, r.trace.find('\n')), c.game);
            EXPECT_TRUE(r.screen.graphics());
            continue;
        }
        EXPECT_TRUE(games.empty());
        auto rows = titleAnd(skillPrompt + c.entry);
        int promptRow = 12;
        if (c.outcome == Outcome::redo) {
            rows[13] = "Redo from start";
            rows[14] = trimmed(skillPrompt);
            promptRow = 14;
        }
        expectRows(r, rows);
        EXPECT_EQ(r.screen.cursorRow(), promptRow);
        EXPECT_EQ(r.screen.cursorColumn(), static_cast<int>(skillPrompt.size()) + 1);
    }
}

TEST(SkillPrompt, AnEntryAfterARefusalCounts) {
    const auto r = run(typed("dasn5x\r0\r7.5\r") + endAt(20));
    EXPECT_EQ(linesOf(r.trace, "game").size(), 1u);
    EXPECT_EQ(r.trace.substr(0, r.trace.find('\n')), "game 0.75 9 9 0.150000006");
}

// Typed one key a read, the entry runs far past the keyboard buffer and the screen row,
// and every character of it counts.
TEST(SkillPrompt, ALongEntryIsReadWhole) {
    const std::string entry = std::string(300, '0') + "7";
    const auto r =
        run(typed("dasn") + typedOneARead(entry + "\r", 4) + endAt(4 + entry.size() + 1));
    const auto seven = run(typed("dasn7\r") + endAt(6));
    ASSERT_EQ(linesOf(r.trace, "game").size(), 1u);
    EXPECT_EQ(r.trace.substr(0, r.trace.find('\n')), seven.trace.substr(0, seven.trace.find('\n')));
    EXPECT_EQ(r.trace.substr(0, r.trace.find('\n')),
              "game 0.699999988 8.80000019 8.80000019 0.140000001");
}

// The replay question, after a whole game; `answers` are typed at its first read.
testing::HeadlessRun atQuestion(const std::string& answers, std::uint64_t end,
                                const std::string& more = "") {
    return run(wholeGame() + typed(answers, questionRead()) + more + endAt(end));
}

// "STOP in module ROVENDA2 at address XXXX:XXXX", X an upper-case hex digit.
bool isStopLine(const std::string& row) {
    const std::string lead = "STOP in module ROVENDA2 at address ";
    if (row.size() != lead.size() + 9 || row.compare(0, lead.size(), lead) != 0) return false;
    for (std::size_t i = lead.size(); i < row.size(); ++i) {
        const char c = row[i];
        const bool hex = std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
        if (i == lead.size() + 4 ? c != ':' : !hex) return false;
    }
    return true;
}

std::map<int, std::string> questionRows() { return {{12, std::string(19, ' ') + question}}; }

TEST(ReplayQuestion, IgnoresEverythingButLowerCaseYAndN) {
    const auto r = atQuestion("YN\rxs", questionRead() + 10);
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.reads, questionRead() + 10);
    EXPECT_EQ(r.screen.mode(), DisplayMode::text80);
    expectRows(r, questionRows());
    EXPECT_EQ(linesOf(r.soundLog, "music").size(), 1u);
    // ... and still answers once they are gone.
    const auto stopped = atQuestion("YN\rxsn", questionRead() + 10);
    EXPECT_NE(stopped.screenText.find("Hit any key to return to system"), std::string::npos);
}

TEST(ReplayQuestion, YStartsAgainWithANewClockReading) {
    const std::uint64_t q = questionRead();
    // The "d" waiting behind the "y" survives the restart and answers the first prompt.
    const auto r = atQuestion("yd", q + 2, "time 18:30:44\n");
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(linesOf(r.recording, "time").size(), 2u);
    EXPECT_NE(r.recording.find("time 18:30:44"), std::string::npos);
    const auto music = linesOf(r.soundLog, "music");
    ASSERT_EQ(music.size(), 2u);
    EXPECT_EQ(music[0], (std::vector<std::string>{"music", "0", "mb"}));
    EXPECT_EQ(music[1], (std::vector<std::string>{"music", std::to_string(q + 1), "mb"}));
    EXPECT_EQ(r.screen.mode(), DisplayMode::text80);
    expectRows(r, titleAnd(promptLeft));

    // With no reading left for the new seed, the replay cannot go on.
    const auto dry = atQuestion("y", q + 2);
    EXPECT_EQ(dry.result.status, 2);
    EXPECT_FALSE(dry.result.error.empty());
}

TEST(ReplayQuestion, NShowsTheStopNoticeAndOneMoreKeyEndsTheProgram) {
    const std::uint64_t q = questionRead();
    std::map<int, std::string> rows = questionRows();
    rows[15] = "Hit any key to return to system";

    // The keys behind the "n" are thrown away: the notice still waits at the end.
    const auto waiting = atQuestion("nxyz", q + 40);
    EXPECT_EQ(waiting.result.status, 0);
    EXPECT_EQ(waiting.reads, q + 40);
    EXPECT_TRUE(isStopLine(trimmed(testing::textRow(waiting.screenText, 13))))
        << testing::textRow(waiting.screenText, 13);
    rows[13] = trimmed(testing::textRow(waiting.screenText, 13));
    expectRows(waiting, rows);
    EXPECT_EQ(waiting.screen.cursorRow(), 15);

    const auto ended = atQuestion("nxyz", q + 40, keyAt(q + 20, cursorLeft));
    EXPECT_EQ(ended.result.status, 0);
    EXPECT_EQ(ended.reads, q + 21);
    expectRows(ended, rows);
}

}  // namespace
}  // namespace rovenda
