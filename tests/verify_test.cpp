// --verify: what a replay of each recording proves, line by line, checked against the
// game's figures and against digests that sha256sum works out on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "services/errors.h"
#include "tests/support/headless_run.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using testing::readFile;
using testing::recordingOf;
using testing::runProcess;
using testing::runRovenda;
using testing::TempDir;
using testing::writeFile;

const std::string data = ROVENDA_TEST_DATA;

std::string sha256sum(const std::string& path) {
    const auto run = runProcess("sha256sum", {path});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out.substr(0, 64);
}

// The digest of the screen a headless replay ends on, from its screenshot: the pixels
// as red, green, blue bytes, row by row, put through sha256sum.
std::string screenDigest(const TempDir& dir, const std::string& recording) {
    const std::string png = dir.file("end.png");
    const auto run = runRovenda({"--headless", "--replay", recording, "--screenshot", png});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto image = testing::readPng(png);
    if (!image) {
        ADD_FAILURE() << "no screenshot";
        return "";
    }
    std::string rgb;
    for (const std::uint32_t p : image->pixels) {
        rgb += static_cast<char>(p >> 16);
        rgb += static_cast<char>(p >> 8);
        rgb += static_cast<char>(p);
    }
    writeFile(dir.file("end.rgb"), rgb);
    return sha256sum(dir.file("end.rgb"));
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

TEST(Verify, FixturesGiveTheirScoresAndDigests) {
    // A run that ends in flight, on the graphics screen and its colours.
    TempDir made;
    writeFile(
        made.file("in_flight.rec"),
        recordingOf("12:00:07", testing::usualStart("5") + "key 30 73\nkey 50 00 4b\nend 75\n"));
    const struct {
        std::string file;
        std::string skill;
        std::string score;
        std::string won;
        std::string balls;
        std::string reads;
    } cases[] = {
        // Skill 1, no ball lost, every brick broken: the 80 are worth 6800. The run ends
        // at its `end`, at the second game's first prompt (which starts no game).
        {"won_game_again.rec", "1", "6800", "yes", "1", "3559"},
        // Skill 5, four balls lost with the paddle alone; the program ends itself at the
        // read after the stop notice's key (8020), before the recording's `end`. The
        // score is the bricks the balls broke: the trace's last step holds it.
        {"text_screens.rec", "5", "640", "no", "4", "8021"},
        // The first ball served at read 30 and still in flight at the end.
        {made.file("in_flight.rec"), "5", "", "no", "1", "75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = c.file.front() == '/' ? c.file : data + "/" + c.file;
        TempDir dir;
        const auto trace = dir.file("trace");
        ASSERT_EQ(runRovenda({"--headless", "--replay", path, "--trace", trace}).status, 0);
        const auto steps = testing::traceSteps(readFile(trace));
        ASSERT_FALSE(steps.empty());
        const std::string score = std::to_string(static_cast<int>(steps.back().score));
        if (!c.score.empty()) {
            EXPECT_EQ(score, c.score);
        }
        EXPECT_EQ(std::to_string(testing::traceLaunches(readFile(trace)).size()), c.balls);

        const auto run = runRovenda({"--verify", path});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> expected = {path,
                                                   "sha256=" + sha256sum(path),
                                                   "games=1",
                                                   "skill=" + c.skill,
                                                   "score=" + score,
                                                   "won=" + c.won,
                                                   "balls=" + c.balls,
                                                   "reads=" + c.reads};
        const auto got = words(run.out);
        ASSERT_EQ(got.size(), expected.size() + 5) << run.out;
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]);
        EXPECT_EQ(got[expected.size() + 1], "screen=" + screenDigest(dir, path));
        // One game: it is the best.
        EXPECT_EQ(got[expected.size() + 2], "best=1");
        EXPECT_EQ(got[expected.size() + 3], "best-skill=" + c.skill);
        EXPECT_EQ(got[expected.size() + 4], "best-score=" + score);
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    }
}

// The length in seconds at the window's pace: a tick a read that finds no key. The digest
// of a long run's file (worked beside the replay) is the file's as well.
TEST(Verify, SecondsCountTheTicksOfTheReadsThatFindNoKey) {
    TempDir dir;
    const struct {
        std::string body;
        std::string fields;
    } cases[] = {
        // 300 reads of the first key prompt, none with a key: 300 ticks.
        {"end 300\n", "games=0 skill=- score=0 won=no balls=0 reads=300 seconds=10.00"},
        {"end 300000\n", "games=0 skill=- score=0 won=no balls=0 reads=300000 seconds=10000.00"},
        // Four keys and a skill typed at once take six reads that tick nothing; the first
        // ball is launched before its serve wait.
        {testing::usualStart("5") + "end 96\n",
         "games=1 skill=5 score=0 won=no balls=1 reads=96 seconds=3.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        writeFile(dir.file("in.rec"), recordingOf("12:00:07", c.body));
        const auto run = runRovenda({"--verify", dir.file("in.rec")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(" sha256=" + sha256sum(dir.file("in.rec")) + " " + c.fields),
                  std::string::npos)
            << run.out;
    }
}

// The game keeps a tenth of the skill typed; the line shows what was typed.
TEST(Verify, TheSkillIsShownAsTyped) {
    TempDir dir;
    for (const std::string skill : {"10", "7.3", "1.25", "9.99"}) {
        SCOPED_TRACE(skill);
        writeFile(dir.file("in.rec"),
                  recordingOf("12:00:07", testing::usualStart(skill) + "end 40\n"));
        const auto run = runRovenda({"--verify", dir.file("in.rec")});
        EXPECT_NE(run.out.find(" skill=" + skill + " "), std::string::npos) << run.out;
    }
}

// A recording that does not replay to its end fails with the line where it stops; the
// others on the same command line still get their lines.
TEST(Verify, CutOrEditedRecordingsFailWithTheirLine) {
    const std::string won = readFile(data + "/won_game_again.rec");
    const auto at = [&](const std::string& text) { return won.find(text); };
    const auto lineOf = [&](std::size_t offset) {
        return std::to_string(std::count(won.begin(), won.begin() + offset, '\n') + 1);
    };
    const std::size_t keyLine = at("key 29 00 4d");
    const struct {
        std::string what;
        std::string text;
        std::string failure;
    } cases[] = {
        {"cut in a line", won.substr(0, keyLine + 4),
         "line " + lineOf(keyLine) + ": the recording is cut short"},
        {"cut after a line", won.substr(0, keyLine),
         "line " + lineOf(keyLine - 1) + ": missing \"end\""},
        {"a byte edited", won.substr(0, keyLine) + "key 29 00 4x" + won.substr(keyLine + 12),
         "line " + lineOf(keyLine) + ": not a byte of two hex digits: 4x"},
        {"a read edited", won.substr(0, keyLine) + "key 2 00 4d" + won.substr(keyLine + 12),
         "line " + lineOf(keyLine) + ": read numbers go backwards"},
        // The second game reads the clock at its start: with its time line gone it cannot.
        {"a time removed", won.substr(0, won.rfind("time ")) + "end 3559\n",
         "the recording has no time reading left at read 3559"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.file("bad.rec"), c.text);
        const auto run =
            runRovenda({"--verify", data + "/won_game_again.rec", dir.file("bad.rec")});
        EXPECT_EQ(run.status, recordingErrorStatus);
        const auto out = testing::lines(run.out);
        ASSERT_EQ(out.size(), 2u) << run.out;
        EXPECT_NE(out[0].find(" won=yes "), std::string::npos);
        EXPECT_EQ(out[1].rfind(dir.file("bad.rec") + " failed: ", 0), 0u) << out[1];
        EXPECT_NE(out[1].find(c.failure), std::string::npos) << out[1];
    }
}

// A run of two games whose first is the best: the line names it, its skill and score,
// after the last game's fields (which a kept file's name does not carry). "-" reads the
// recording from standard input.
TEST(Verify, TheBestGameIsNamedWhenItIsNotTheLast) {
    std::string won = readFile(data + "/won_game_again.rec");
    won = won.substr(0, won.rfind("end "));
    TempDir dir;
    // The won game, "y" at its question, then a second game at skill 5 served and still in
    // flight when the run ends.
    writeFile(dir.file("two.rec"), won +
                                       "key 3559 64\nkey 3559 61\nkey 3559 73\nkey 3559 6e\n"
                                       "key 3559 35\nkey 3559 0d\nkey 3600 73\nend 3700\n");
    const auto run = runRovenda({"--verify", dir.file("two.rec")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto got = words(run.out);
    ASSERT_EQ(got.size(), 13u) << run.out;
    EXPECT_EQ(got[2], "games=2");
    EXPECT_EQ(got[3], "skill=5");
    EXPECT_NE(got[4], "score=6800");
    EXPECT_EQ(got[10], "best=1");
    EXPECT_EQ(got[11], "best-skill=1");
    EXPECT_EQ(got[12], "best-score=6800");

    const auto piped = testing::runProcess(
        "sh", {"-c", std::string(ROVENDA_BINARY) + " --verify - < '" + dir.file("two.rec") + "'"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, "-" + run.out.substr(dir.file("two.rec").size()));
}

TEST(Verify, FileNamesStayOneWord) {
    TempDir dir;
    const std::string name = dir.file("a game\\1.rec");
    writeFile(name, recordingOf("12:00:07", "end 3\n"));
    const auto run = runRovenda({"--verify", name});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(words(run.out).front(), dir.path() + "/a\\x20game\\x5c1.rec");
}

}  // namespace
}  // namespace rovenda
