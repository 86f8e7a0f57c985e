// Recordings as files: what the program refuses, what it accepts, a run that outgrows
// its recording, and recordings written with --record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "formats/recording.h"
#include "services/errors.h"
#include "tests/support/headless_run.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using testing::keyAt;
using testing::readFile;
using testing::recordingOf;
using testing::replayWithAllOutputs;
using testing::runRovenda;
using testing::TempDir;
using testing::typed;
using testing::usualStart;
using testing::writeFile;

// Checks how recordings are refused, accepted, replayed and written back. Cases are built as text
// from helpers such as this one, written into a temporary directory of their own, and run through
// the headless program; exit status, error text, traces and the files left behind are then
// compared. The parsing tests skip the program and compare the parsed content directly. The tests
// at the end feed a recording's replay back in as a new recording, so trace and recording must
// survive the round trip unchanged.
std::string repeated(const std::string& key, std::uint64_t from, std::uint64_t to,
                     std::uint64_t step) {
    // Both ends are included: from 10 to 500 in steps of 10 gives 50 key lines. The step must not
    // be zero, or the loop would never end.
    std::string lines;
    for (std::uint64_t read = from; read <= to; read += step) lines += keyAt(read, key);
    return lines;
}

// Keys d, a, s, n, skill 5, then a serve every ten reads while the four balls are lost
// (the paddle never moves), which brings the "another game?" question well before read
// 1000; `answer` follows there.
std::string wholeGame(const std::string& answer) {
    // `answer` has to hold reads of 500 or later, because a recording whose reads go backwards is
    // refused. The end lies far beyond the game, so it is the answer and not the recording's end
    // that decides how the run finishes.
    return recordingOf("12:00:07",
                       usualStart() + repeated("s", 10, 500, 10) + answer + "end 100000\n");
}

// --- refused recordings ---------------------------------------------------------------

TEST(BadRecording, IsRefusedBeforeAnythingRuns) {
    const std::string h = "rovenda-recording 1\n";
    const struct {
        const char* name;
        std::string text;
        int line;  // 0: the message names the file alone
        // Text that must appear in the message after the place it names; mostly the offending word
        // or value itself.
        std::string what;
    } cases[] = {
        {"empty file", "", 0, "not a recording"},
        {"only comments", "# nothing here\n\n", 0, "not a recording"},
        {"wrong first line", "hello\nend 1\n", 1, "first line"},
        {"first item after a comment is wrong", "# made by hand\n\nkey 0 64\nend 1\n", 3,
         "first line"},
        {"header with more words", "rovenda-recording 1 x\nend 1\n", 1, "first line"},
        {"other version", "rovenda-recording 2\nend 1\n", 1, "version 2"},
        {"unknown item", h + "time 12:00:00\npress 0 64\nend 1\n", 3, "\"press\""},
        {"item names are case sensitive", h + "KEY 0 64\nend 1\n", 2, "\"KEY\""},
        {"N going backwards", h + "key 5 64\nkey 5 61\nkey 4 73\nend 9\n", 4, "backwards"},
        {"end before the last key", h + "key 5 64\nend 4\n", 3, "last key"},
        {"read number not a number", h + "key -1 64\nend 9\n", 2, "-1"},
        {"byte of one digit", h + "key 0 6\nend 9\n", 2, "hex"},
        {"byte of three digits", h + "key 0 064\nend 9\n", 2, "hex"},
        {"byte not hex", h + "key 0 6g\nend 9\n", 2, "hex"},
        {"second byte not hex", h + "key 0 00 k\nend 9\n", 2, "hex"},
        {"key of no bytes", h + "key 0\nend 9\n", 2, "one or two bytes"},
        {"key of three bytes", h + "key 0 00 4b 4b\nend 9\n", 2, "one or two bytes"},
        {"end without a number", h + "end\n", 2, "end"},
        {"key after end", h + "key 0 64\nend 9\nkey 9 61\n", 4, "last item"},
        {"time after end", h + "end 9\n\ntime 12:00:00\n", 4, "last item"},
        {"second end", h + "end 9\nend 10\n", 3, "last item"},
        {"hour 25", h + "time 25:00:00\nend 1\n", 2, "25:00:00"},
        {"past 24:00:00", h + "time 24:00:01\nend 1\n", 2, "24:00:01"},
        {"minute 60", h + "time 12:60:00\nend 1\n", 2, "12:60:00"},
        {"second 60", h + "time 12:00:60\nend 1\n", 2, "12:00:60"},
        {"hour of one digit", h + "time 1:00:00\nend 1\n", 2, "1:00:00"},
        {"time without seconds", h + "time 12:00\nend 1\n", 2, "12:00"},
        {"time with a sign", h + "time +1:00:00\nend 1\n", 2, "+1:00:00"},
        {"time of two words", h + "time 12:00:00 12:00:01\nend 1\n", 2, "time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case, so that the listing at the end of the loop shows what this
        // run alone left behind.
        TempDir dir;
        const std::string path = dir.file("in.rec");
        writeFile(path, c.text);
        const auto run = runRovenda(replayWithAllOutputs(dir));
        EXPECT_EQ(run.status, recordingErrorStatus);
        EXPECT_EQ(run.out, "");
        // The expected place is "path: " when the file as a whole is at fault and "path:line: "
        // otherwise.
        const std::string where = path + (c.line == 0 ? ": " : ":" + std::to_string(c.line) + ": ");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(run.err.rfind("rovenda: " + where, 0), 0u) << run.err;
        // Starting the search at `where.size()` passes over the directory's name, which could
        // otherwise happen to contain the expected text.
        EXPECT_NE(run.err.find(c.what, where.size()), std::string::npos) << run.err;
        // Exactly one line end means that the first error is reported and nothing follows it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // The run asks for output files, so finding only the input proves that the refusal came
        // before one was created.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
    }
}

// A recording with no `end` (its program killed, its disk full) replays as the game so
// far: up to its last whole line, ending at the read after its last key, and says so.
TEST(CutShortRecording, ReplaysTheGameSoFarAndSaysSo) {
    // These are nine whole lines, the last a key at read 900. A tenth line cut short is dropped,
    // which leaves 900 as the last key and 901 as the end. "key 905 00" is dropped as well
    // although it parses, since it may be the first half of a two-byte key. A whole tenth line at
    // read 905 moves the end to 906, and with no key at all the end is 1.
    const std::string start = recordingOf("12:00:07", usualStart() + "key 900 00 4d\n");
    const struct {
        const char* name;
        std::string text;
        // The number is that of the file's last line, even when that line is partial and not
        // replayed.
        int line;          // the line the warning names; 0: no warning
        std::string same;  // the recording whose replay it is
    } cases[] = {
        {"whole lines", start + "key 905 73\n", 10, start + "key 905 73\nend 906\n"},
        {"cut in a key", start + "key 905 7", 10, start + "end 901\n"},
        {"cut in a key that still reads as one", start + "key 905 00", 10, start + "end 901\n"},
        {"no key yet", recordingOf("12:00:07", ""), 2, recordingOf("12:00:07", "end 1\n")},
        {"an end without its line end is whole", start + "end 5000", 0, start + "end 5000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("cut.rec"), c.text);
        writeFile(dir.file("same.rec"), c.same);
        // The cut recording and its complete counterpart are both replayed, and equal traces show
        // that the implied end acts just like a written one.
        const auto run = runRovenda(
            {"--headless", "--replay", dir.file("cut.rec"), "--trace", dir.file("cut.trace")});
        const auto same = runRovenda(
            {"--headless", "--replay", dir.file("same.rec"), "--trace", dir.file("same.trace")});
        EXPECT_EQ(run.status, 0) << run.err;
        // The counterpart must succeed, or its trace would be no measure for the other.
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(readFile(dir.file("cut.trace")), readFile(dir.file("same.trace")));
        if (c.line == 0) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        // Takes what follows "end " in the counterpart, for example "906" with its line end, which
        // also supplies the line end of the expected message.
        const std::string end = c.same.substr(c.same.rfind("end ") + 4);
        EXPECT_EQ(run.err, "rovenda: " + dir.file("cut.rec") + ":" + std::to_string(c.line) +
                               ": the recording is cut short, with no \"end\": replaying the "
                               "game so far, up to read " +
                               end);
    }
}

// The file is never created. The message names it without a line number, and the directory must
// stay empty, so no trace file was started either.
TEST(BadRecording, AFileThatCannotBeReadIsRefused) {
    TempDir dir;
    const auto run =
        runRovenda({"--headless", "--replay", dir.file("none.rec"), "--trace", dir.file("t")});
    EXPECT_EQ(run.status, recordingErrorStatus);
    EXPECT_EQ(run.err.rfind("rovenda: " + dir.file("none.rec") + ": ", 0), 0u) << run.err;
    EXPECT_TRUE(dir.entries().empty());
}

// --- accepted recordings --------------------------------------------------------------

TEST(RecordingText, CommentsBlanksAndLineEndsAreIgnored) {
    // The reference content, with no comments or odd spacing; the variants below must parse to the
    // same times, keys and end.
    const RecordingContent plain = contentOf(parseRecording(
        "rovenda-recording 1\ntime 12:00:07\nkey 0 64\nkey 0 00 4b\nkey 7 0D\nend 9\n", "plain"));
    // The commented-out "key 3 61" would be noticed if it were read: it would add a key and make
    // the following read 0 go backwards. "0D#Enter" shows that a comment needs no blank before it.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"comments and blank lines",
         "# made by hand\n\nrovenda-recording 1 # version\n   \ntime 12:00:07 # noon\n"
         "# key 3 61\nkey 0 64\n\tkey 0 00 4b\n\nkey 7 0D#Enter\nend 9\n# after the end\n\n"},
        {"CRLF line ends",
         "rovenda-recording 1\r\ntime 12:00:07\r\nkey 0 64\r\nkey 0 00 4b\r\nkey 7 0D\r\n"
         "end 9\r\n"},
        {"no line end at the end",
         "rovenda-recording 1\ntime 12:00:07\nkey 0 64\nkey 0   00    4b\nkey 7 0D\nend 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingContent r = contentOf(parseRecording(c.text, c.name));
        EXPECT_EQ(r.times, plain.times);
        // Stops here on a difference in size, because the loop indexes both lists.
        ASSERT_EQ(r.keys.size(), plain.keys.size());
        for (std::size_t i = 0; i < r.keys.size(); ++i) {
            EXPECT_EQ(r.keys[i].read, plain.keys[i].read);
            EXPECT_EQ(r.keys[i].bytes, plain.keys[i].bytes);
        }
        EXPECT_EQ(r.end, plain.end);
    }
    // Checks the reference itself, so that the variants cannot all agree on a wrong result. Times
    // are hundredths of a second since midnight: 12:00:07 is 43207 seconds, or 4320700.
    EXPECT_EQ(plain.times, std::vector<std::int32_t>{(12 * 3600 + 7) * 100});
    // The length is given because a string built from the literal alone would stop at its zero
    // byte.
    EXPECT_EQ(plain.keys[1].bytes, std::string("\0K", 2));
    EXPECT_EQ(plain.keys[2].bytes, "\r");
}

TEST(RecordingText, TimesUpTo24Hours) {
    // 23:59:59 is 86399 seconds, hence 8639900. 24:00:00 is half a second later, 8639950, and not
    // the full 8640000.
    const struct {
        const char* text;
        std::int32_t hundredths;
    } cases[] = {
        {"00:00:00", 0},
        {"00:00:01", 100},
        {"23:59:59", 8639900},
        // The clock shows 24:00:00 only in the day's last half second, so it stands for that.
        {"24:00:00", 8639950},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseTimeText(c.text), c.hundredths);
        // The same text goes through a whole recording as well, so the time item must agree with
        // the bare conversion.
        const RecordingContent r = contentOf(parseRecording(recordingOf(c.text, "end 0\n"), "r"));
        EXPECT_EQ(r.times, std::vector<std::int32_t>{c.hundredths});
    }
}

// --- a run that outgrows its recording ------------------------------------------------

TEST(RecordingRunsOut, ATimeReadingWithNoTimeLeftEndsTheRunAndWritesNothing) {
    // Both recordings are well formed, so the failure comes during the run. The first has no time
    // to give at all; the second has one, used by the first game, and answering "y" (79) at read
    // 1000 asks for another.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no time line at all", "rovenda-recording 1\n" + usualStart() + "end 100\n"},
        {"a restart reads the time again", wholeGame("key 1000 79\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in.rec"), c.text);
        const auto run = runRovenda(replayWithAllOutputs(dir));
        EXPECT_EQ(run.status, recordingErrorStatus);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("rovenda: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("time"), std::string::npos) << run.err;
        // Although the run had already begun, none of the requested outputs may be left behind.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
    }
}

// --- --record -------------------------------------------------------------------------

TEST(RecordOption, ReplayingTheRecordingGivesTheSameRun) {
    // In the first case the usual start gives 6 keys, then come nine "s" and five "z", 20 in all.
    // The buffer takes indices 0 to 14, so the five "z" at 15 to 19 are lost, while the key at
    // read 300, index 20, gets in after the buffer has been read.
    const struct {
        const char* name;
        std::string text;
        std::set<std::size_t> dropped;  // indices of input keys that never entered the buffer
        bool endsBySelf;                // the program ends before the recording's end
    } cases[] = {
        // 15 keys fit; the last five arrive with the buffer full.
        {"20 keys before read 0",
         recordingOf("12:00:07", usualStart() + typed("sssssssss") + typed("zzzzz") +
                                     "key 300 00 4d\nend 2000\n"),
         {15, 16, 17, 18, 19},
         false},
        {"keys spread over the run",
         recordingOf("12:00:07", usualStart() + "key 40 73\nkey 60 00 4d\nkey 61 00 4d\n"
                                                "key 75 64\nkey 75 61\nkey 90 6e\nend 1500\n"),
         {},
         false},
        {"the stop notice ends it", wholeGame("key 1000 6e\nkey 1010 78\n"), {}, true},
        {"the last half second of the day",
         recordingOf("24:00:00", usualStart() + "key 20 73\nend 300\n"),
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in.rec"), c.text);
        // The first run records while it replays the handmade input; the second replays that
        // result and records again.
        const auto first = runRovenda({"--headless", "--replay", dir.file("in.rec"), "--record",
                                       dir.file("out.rec"), "--trace", dir.file("t1")});
        ASSERT_EQ(first.status, 0) << first.err;
        const auto second = runRovenda({"--headless", "--replay", dir.file("out.rec"), "--record",
                                        dir.file("again.rec"), "--trace", dir.file("t2")});
        ASSERT_EQ(second.status, 0) << second.err;

        const std::string trace = readFile(dir.file("t1"));
        // Requires that a ball was launched, so that the equal traces below are not those of a run
        // in which nothing happened.
        EXPECT_NE(trace.find("\nlaunch 1 "), std::string::npos) << trace;
        EXPECT_EQ(readFile(dir.file("t2")), trace);
        // A recording of a replay of a recording is that recording.
        EXPECT_EQ(readFile(dir.file("again.rec")), readFile(dir.file("out.rec")));

        const RecordingContent in = contentOf(parseRecording(c.text, "in"));
        const RecordingContent out =
            contentOf(parseRecording(readFile(dir.file("out.rec")), "out"));
        EXPECT_EQ(out.times, in.times);
        // A run that stops by itself records its own, earlier end; otherwise the input's end is
        // carried over unchanged.
        if (c.endsBySelf)
            EXPECT_LT(out.end, in.end);
        else
            EXPECT_EQ(out.end, in.end);
        // The keys the new recording should hold, in input order: those not lost to a full buffer
        // and due before the run ended.
        std::vector<RecordingContent::Key> entered;
        for (std::size_t i = 0; i < in.keys.size(); ++i)
            if (!c.dropped.contains(i) && in.keys[i].read < out.end) entered.push_back(in.keys[i]);
        ASSERT_EQ(out.keys.size(), entered.size());
        for (std::size_t i = 0; i < entered.size(); ++i) {
            EXPECT_EQ(out.keys[i].read, entered[i].read) << "key " << i;
            EXPECT_EQ(out.keys[i].bytes, entered[i].bytes) << "key " << i;
        }
    }
}

}  // namespace
}  // namespace rovenda
