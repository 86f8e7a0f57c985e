// The program as a command: its options, the files it writes and its exit statuses,
// mostly by running the real binary.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "formats/recording.h"
#include "services/errors.h"
#include "services/graphics.h"
#include "services/host.h"
#include "services/machine.h"
#include "services/program.h"
#include "services/sound_queue.h"
#include "services/text.h"
#include "tests/support/headless_run.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"
#include "tests/support/test_host.h"

namespace rovenda {
namespace {

using testing::allOutputs;
using testing::lines;
using testing::outputName;
using testing::readFile;
using testing::recordingOf;
using testing::replayWithAllOutputs;
using testing::runRovenda;
using testing::screenRow;
using testing::TempDir;
using testing::usualStart;
using testing::writeFile;

// Without a newline find gives npos, and substr then returns the whole text, so an empty error
// output gives an empty first line.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The game at its second prompt, and a short run into the first ball's flight.
const std::string atKeyPrompt = recordingOf("12:00:07", usualStart() + "end 1\n");
// The number after "key" is the keyboard read the key arrives at. Both keys come long before the
// end at 5000, which leaves the run on the graphics screen rather than at a text prompt.
const std::string inFlight =
    recordingOf("12:00:07", usualStart() + "key 900 00 4d\nkey 905 73\nend 5000\n");

// --- options --------------------------------------------------------------------------

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    // The expected help text comes from usageText() in this process, so rewording the help needs
    // no change here. The version is the one the build passes in as ROVENDA_VERSION.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, usageText()},
        {{"-h"}, usageText()},
        {{"--version"}, std::string("rovenda ") + ROVENDA_VERSION + "\n"},
        // They win over everything else on the line, even a headless run without a replay.
        {{"--headless", "--help"}, usageText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto run = runRovenda(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        // Standard error has to stay empty as well: in the last case the missing replay must not
        // be complained about once help is asked for.
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, UsageErrorsNameTheProblemThenPointToHelp) {
    // The numeric cases lie just past the limits that RangeLimitsAreAcceptedInBothForms accepts:
    // speed 0.2 and 8.01 around 0.25 to 8, scale 0 and 17 around 1 to 16, volume -1 and 101 around
    // 0 to 100, key delay 249 and 1001 around 250 to 1000. When a limit moves, both tables have to
    // move with it.
    const struct {
        std::vector<std::string> args;
        std::string named;  // what the first line must mention
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"a.rec", "b.rec"}, "b.rec"},
        {{"--replay", "a.rec", "b.rec"}, "b.rec"},
        {{"a.rec", "--verify", "b.rec"}, "--replay"},
        {{"--share", "a.rec", "--page", "example.org/rovenda/"}, "--page"},
        {{"--share", "a.rec", "--page", "file:///srv/rovenda/index.html"}, "--page"},
        {{"--share", "a.rec", "--page", "https://"}, "--page"},
        {{"--trace"}, "--trace"},
        {{"--replay"}, "--replay"},
        {{"--headless", "--replay", ""}, "--replay"},
        {{"--screenshot"}, "--screenshot"},
        {{"--speed"}, "--speed"},
        {{"--scale"}, "--scale"},
        {{"--aspect"}, "--aspect"},
        {{"--headless"}, "--replay"},
        {{"--headless", "--trace", "t.txt"}, "--replay"},
        {{"--speed", "0.2"}, "--speed"},
        {{"--speed", "8.01"}, "--speed"},
        {{"--speed", "fast"}, "--speed"},
        {{"--speed", "1x"}, "--speed"},
        {{"--scale", "0"}, "--scale"},
        {{"--scale", "17"}, "--scale"},
        {{"--scale", "2.5"}, "--scale"},
        {{"--aspect", "wide"}, "--aspect"},
        {{"--volume"}, "--volume"},
        {{"--volume", "-1"}, "--volume"},
        {{"--volume", "101"}, "--volume"},
        {{"--volume=50%"}, "--volume"},
        {{"--key-repeat"}, "--key-repeat"},
        {{"--key-repeat", "249,30"}, "--key-repeat"},
        {{"--key-repeat", "1001,30"}, "--key-repeat"},
        {{"--key-repeat", "250,1.9"}, "--key-repeat"},
        {{"--key-repeat", "250,30.5"}, "--key-repeat"},
        {{"--key-repeat", "250"}, "--key-repeat"},
        {{"--key-repeat", "on"}, "--key-repeat"},
        {{"--scale="}, "--scale"},
        {{"--scale=0"}, "--scale"},
        {{"--mute=yes"}, "--mute"},
        {{"--record="}, "--record"},
        {{"--replay", "same.rec", "--record", "same.rec"}, "same file"},
        {{"--headless", "--replay", "r.rec", "--trace", "out", "--sound-log", "out"}, "same file"},
        {{"--headless", "--replay", "r.rec", "--screenshot", "r.rec"}, "same file"},
        {{"--verify"}, "--verify"},
        {{"--verify", "a.rec", "--trace", "t"}, "--trace"},
        {{"--verify", "a.rec", "--headless"}, "--headless"},
        {{"--games", "--record", "r.rec"}, "--record"},
        {{"--games", "--verify", "a.rec"}, "--games"},
        {{"--games=all"}, "--games"},
    };
    for (const auto& c : cases) {
        std::string line;
        // The brackets keep an empty argument visible in a failure report: the case with an empty
        // replay name reads [--headless] [--replay] [].
        for (const auto& a : c.args) line += "[" + a + "] ";
        SCOPED_TRACE(line);
        const auto run = runRovenda(c.args);
        EXPECT_EQ(run.status, usageErrorStatus);
        EXPECT_EQ(run.out, "");
        const std::string first = firstLine(run.err);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(first.rfind("rovenda: ", 0), 0u) << first;
        EXPECT_NE(first.find(c.named), std::string::npos) << first;
        // Adding 1 steps over the newline. All that follows must equal this one line, so a second
        // diagnostic or a whole usage text printed after the error fails the case.
        EXPECT_EQ(run.err.substr(first.size() + 1), "Try 'rovenda --help' for more information.\n");
    }
}

TEST(CommandLine, AMistypedOptionNamesTheNearestOne) {
    // The slips covered are a dropped letter, a single dash, a missing inner hyphen, an option cut
    // off after its first word, and two letters swapped with a value attached. In that last one
    // the question mark must follow --replay directly, so the hint has to leave out "=a.rec". The
    // final two names resemble no option closely enough to earn a hint.
    const struct {
        std::string typed;
        std::string hint;  // "" for none
    } cases[] = {
        {"--fulscreen", "did you mean --fullscreen?"},
        {"--fullscren", "did you mean --fullscreen?"},
        {"-fullscreen", "did you mean --fullscreen?"},
        {"--screentext", "did you mean --screen-text?"},
        {"--integer", "did you mean --integer-scale?"},
        {"--repaly=a.rec", "did you mean --replay?"},
        {"--bogus", ""},
        {"--x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto run = runRovenda({c.typed});
        EXPECT_EQ(run.status, usageErrorStatus);
        const std::string first = firstLine(run.err);
        // Both branches look at the first line only: a hint has to be part of the error message
        // itself, and a name without a near match must not get a misleading one.
        if (c.hint.empty())
            EXPECT_EQ(first.find("did you mean"), std::string::npos) << first;
        else
            EXPECT_NE(first.find(c.hint), std::string::npos) << first;
    }
}

// What a message names is quoted as the recordings' messages quote it, and bounded: an
// option typed with control bytes, an output path of any length and bytes.
TEST(CommandLine, AMessageQuotesWhatItNamesAndStaysBounded) {
    TempDir dir;
    // A real escape byte followed by "[2J" is the terminal sequence that clears the screen.
    // Printed raw it would act on the user's terminal, so the message has to show it as the
    // visible characters \x1b.
    const std::string escape = "--\x1b[2Jscale";
    // The folder does not exist, so opening the output fails and the message must name this path.
    // Its 5000 letters test the length bound and the final 0xff byte the quoting; the table
    // expects just the first few letters, since the rest may be cut.
    const std::string longPath = dir.file("missing/" + std::string(5000, 'p') + "\xff.trace");
    const std::string cut = dir.file("cut\x1b[2J.rec");
    // Unlike atKeyPrompt this text has no "end" line after the usual start, which is what makes it
    // a recording cut short.
    writeFile(cut, recordingOf("12:00:07", usualStart()));
    const struct {
        std::vector<std::string> args;
        std::string named;
        // Cases that give no status expect a usage error; the cut recording alone overrides it
        // with 0, because it still replays.
        int status = usageErrorStatus;
    } cases[] = {
        {{escape}, "unknown option: --\\x1b[2Jscale"},
        {{"--share", dir.file("none\x1b]0;x\x07.rec"), "--page", "https://example.org/"},
         "none\\x1b]0;x\\x07.rec"},
        // A recording cut short replays as the game so far, with a line naming it.
        {{"--headless", "--replay", cut}, "cut\\x1b[2J.rec", 0},
        {{"--headless", "--replay", dir.file("none\x07.rec")}, "none\\x07.rec"},
        {{"--headless", "--replay", std::string(ROVENDA_TEST_DATA) + "/won_game_again.rec",
          "--trace", longPath},
         dir.file("missing/pppp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const auto run = runRovenda(c.args);
        EXPECT_EQ(run.status, c.status);
        const std::string first = firstLine(run.err);
        EXPECT_NE(first.find(c.named), std::string::npos) << first;
        // The long path has 5000 letters, so a first line below 500 characters proves that the
        // name was shortened. The test folder's own path counts towards the 500 too.
        EXPECT_LT(first.size(), 500u);
        // The whole of standard error is scanned, not just its first line, and newline is the one
        // control byte let through.
        EXPECT_TRUE(std::none_of(run.err.begin(), run.err.end(), [](char ch) {
            // The cast gives byte values from 0 to 255 whether or not plain char is signed: 0x1b
            // becomes 27 and fails the lower bound, 0xff becomes 255 and fails the upper one.
            const auto b = static_cast<unsigned char>(ch);
            return b != '\n' && (b < 32 || b > 126);
        })) << first;
    }
}

TEST(CommandLine, RangeLimitsAreAcceptedInBothForms) {
    TempDir dir;
    // This recording ends at the second prompt, so the many runs of the loop below stay short.
    writeFile(dir.file("in.rec"), atKeyPrompt);
    // The list is a temporary, but the range-based for keeps it alive until the loop ends, so
    // option and value can be references into it.
    for (const auto& [option, value] :
         std::vector<std::pair<std::string, std::string>>{{"--speed", "0.25"},
                                                          {"--speed", "8"},
                                                          {"--scale", "1"},
                                                          {"--scale", "16"},
                                                          {"--volume", "0"},
                                                          {"--volume", "100"},
                                                          {"--key-repeat", "250,30"},
                                                          {"--key-repeat", "1000,2"},
                                                          {"--key-repeat", "500,10.9"},
                                                          {"--key-repeat", "off"}}) {
        SCOPED_TRACE(option + " " + value);
        const auto run = runRovenda({"--headless", "--replay", dir.file("in.rec"), option, value});
        EXPECT_EQ(run.status, 0) << run.err;
        // An empty error output shows that the value was taken without a warning, which the exit
        // status alone would not.
        EXPECT_EQ(run.err, "");
        // GNU's attached form.
        const auto attached =
            runRovenda({"--headless", "--replay=" + dir.file("in.rec"), option + "=" + value});
        EXPECT_EQ(attached.status, 0) << attached.err;
        EXPECT_EQ(attached.err, "");
    }
}

// --- outputs --------------------------------------------------------------------------

TEST(Outputs, ARunWritesEveryOutputInFullAndNothingElse) {
    const struct {
        const char* name;
        std::string recording;
        int width;
        std::size_t columns;
        // Text that must be on the final screen. It shows that the recording really reached the
        // prompt or the flight, which the size of the picture alone would not prove.
        std::string shown;
    } cases[] = {
        {"text screen", atKeyPrompt, 640, 80, "Choose a key to move the paddle left"},
        {"graphics screen", inFlight, 320, 40, "Ball "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in.rec"), c.recording);
        const auto run = runRovenda(replayWithAllOutputs(dir));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        // Only the outputs themselves: no temporary file is left beside them.
        std::vector<std::string> expected{"in.rec"};
        for (const auto& option : allOutputs) expected.push_back(outputName(option));
        // The vectors are compared element by element, so the expected names need sorting; in.rec
        // is among them because the input must survive the run.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.entries(), expected);

        // The same content as a run in this process with the outputs in memory.
        const testing::HeadlessRun inProcess = testing::runRecording(c.recording);
        EXPECT_EQ(readFile(dir.file("record.out")), inProcess.recording);
        EXPECT_EQ(readFile(dir.file("trace.out")), inProcess.trace);
        EXPECT_EQ(readFile(dir.file("sound-log.out")), inProcess.soundLog);
        EXPECT_EQ(readFile(dir.file("screen-text.out")), inProcess.screenText);

        const std::string screenText = readFile(dir.file("screen-text.out"));
        const auto rows = lines(screenText);
        ASSERT_EQ(rows.size(), 25u);
        // Rows keep their trailing blanks, so each one is as long as the mode is wide, even where
        // nothing was printed.
        for (const auto& row : rows) EXPECT_EQ(row.size(), c.columns);
        EXPECT_NE(screenText.find(c.shown), std::string::npos) << screenText;

        const auto png = testing::decodePng(readFile(dir.file("screenshot.out")));
        // This has to be an ASSERT: the lines below read through png, which holds nothing when
        // decoding failed.
        ASSERT_TRUE(png) << "not a whole PNG";
        EXPECT_EQ(png->image.width, c.width);
        // Both modes give 25 rows of 8 pixels, hence 200 in either case, while the width is 8
        // pixels a column: 80 columns make 640 and 40 make 320.
        EXPECT_EQ(png->image.height, 200);
    }
}

TEST(Outputs, AnInterruptedRunLeavesNoFiles) {
    TempDir dir;
    // The serve wait of a recording that would run for a long while.
    writeFile(dir.file("in.rec"), recordingOf("12:00:07", usualStart() + "end 4000000000\n"));
    // The run needs a process of its own here, so that the signal reaches the program and not the
    // test.
    testing::RunningProcess child(
        ROVENDA_BINARY, {"--headless", "--replay", dir.file("in.rec"), "--trace", dir.file("t.out"),
                         "--screenshot", dir.file("s.out")});
    // Gives the child time to start and get into the replay, so that the signal meets a run in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.signal(SIGINT);
    // The limit turns a child that ignores the signal into a failed test instead of one that
    // hangs.
    const auto ended = child.wait(std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "the run did not end on SIGINT";
    // By shell convention a command ended by a signal reports 128 plus its number, and SIGINT is
    // 2.
    EXPECT_EQ(ended->status, 130);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
}

TEST(Outputs, ReplacesAnExistingFile) {
    TempDir dir;
    writeFile(dir.file("in.rec"), atKeyPrompt);
    // The old file has a single line, so finding exactly 25 afterwards rules out both an untouched
    // file and one that was appended to.
    writeFile(dir.file("screen.txt"), "old content\n");
    const auto run = runRovenda(
        {"--headless", "--replay", dir.file("in.rec"), "--screen-text", dir.file("screen.txt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines(readFile(dir.file("screen.txt"))).size(), 25u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.rec", "screen.txt"}));
}

TEST(Outputs, AnOutputThatCannotBeWrittenStopsTheRunAndWritesNothing) {
    // Two ways to fail: "missing/out" lies in a folder that does not exist, and "sub" is itself a
    // folder, so no file can take its name.
    const struct {
        std::string option;
        std::string badName;
    } cases[] = {
        {"--record", "missing/out"},
        {"--trace", "missing/out"},
        {"--sound-log", "sub"},
        {"--screenshot", "sub"},
        // Last in line: the others are already open when it fails.
        {"--screen-text", "sub"},
        {"--screen-text", "missing/out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.badName);
        TempDir dir;
        writeFile(dir.file("in.rec"), inFlight);
        std::filesystem::create_directory(dir.file("sub"));
        std::vector<std::string> args = replayWithAllOutputs(dir);
        // The option's value is the argument right after it, so replacing that one spoils a single
        // output and leaves the others valid. The assertion below keeps a renamed option from
        // sending the write past the end of the vector.
        const auto at = std::find(args.begin(), args.end(), c.option);
        ASSERT_NE(at, args.end());
        *(at + 1) = dir.file(c.badName);

        const auto run = runRovenda(args);
        EXPECT_EQ(run.status, usageErrorStatus);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(dir.file(c.badName)), std::string::npos) << run.err;
        // The other outputs had good paths, yet none of them may appear: one failure has to undo
        // whatever was opened before it.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.rec", "sub"}));
        // The listing above names the folder but does not show whether a temporary file was left
        // inside it.
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub")));
    }
}

// --- fatal call errors ----------------------------------------------------------------

// A host with nothing attached: no keys, midnight, the sound played out at once.
class QuietHost : public Host {
public:
    // No key is ever added, so a program waiting for one would go on polling; the limit of 10,000
    // reads is there to stop that.
    void deliverKeys(std::uint64_t read, Keyboard&) override {
        testing::checkReadLimit(read, 10'000);
    }
    // Returns at once, so a run under this host spends no real time on waits.
    void hold(const Screen&) override {}
    std::int32_t timeOfDay() override { return 0; }
};

TEST(FatalError, EndsTheRunWithTheMessageOnALineOfItsOwn) {
    const struct {
        const char* name;
        // The lambdas in the table capture nothing, which is what lets them convert to a plain
        // function pointer.
        void (*program)(Machine&);
        // placeCursor converts its arguments before it tests their range. Row 26 therefore gets
        // through the conversion and is refused as an illegal call, while 40000 already fails in
        // the conversion and is reported as an overflow.
        const char* message;
        // The screen row, counted from 1, where the message must appear: the cursor's own row when
        // the cursor is in column 1, otherwise the next. After "abc" the cursor is at row 1,
        // column 4, so the message goes to row 2.
        int row;
    } cases[] = {
        {"row 0", [](Machine& m) { placeCursor(m, 0, 1); }, illegalFunctionCall, 1},
        {"column past the width after text",
         [](Machine& m) {
             printText(m, "abc");
             placeCursor(m, 1, 81);
         },
         illegalFunctionCall, 2},
        {"row 26 at the foot",
         [](Machine& m) {
             // This valid call moves the cursor to row 10. The next one is refused before it sets
             // the cursor, so the message belongs in row 10 and not at the foot of the screen.
             placeCursor(m, 10, 1);
             placeCursor(m, 26, 1);
         },
         illegalFunctionCall, 10},
        {"text width 50", [](Machine& m) { textWidth(m, 50); }, illegalFunctionCall, 1},
        {"row beyond a whole number", [](Machine& m) { placeCursor(m, 40000, 1); }, overflowMessage,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuietHost host;
        RunObserver nobody;
        Machine machine(host, nobody);
        // runProgram calls its program again after a restart, so a count of 1 shows that a fatal
        // error ends the run instead of starting it over.
        int calls = 0;
        const RunResult result = runProgram(machine, [&] {
            ++calls;
            c.program(machine);
            // Reached only if the service returned to its caller. FAIL leaves the enclosing
            // function with a plain return, so this lambda must return void.
            FAIL() << "the program went on after the error";
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(result.status, fatalErrorStatus);
        EXPECT_EQ(result.error, c.message);
        EXPECT_EQ(screenRow(machine.screen, c.row), c.message);
    }
}

// What the window host saw of the run.
struct HostLog {
    // The test gives the host away in a unique_ptr and cannot ask it anything afterwards, so what
    // the host saw is kept in this log, outside it.
    bool finished = false;
    std::string messageRow;  // row 13 of the screen it was given at the end
};

// Stands in for the window. The game's own values never make a bad call, so this host
// raises one at the first keyboard read, as a service called there would.
class FailingHost : public QuietHost {
public:
    // Only a reference is kept, so the log has to outlive the host; the test declares it before it
    // calls runMain.
    explicit FailingHost(HostLog& log) : log_(log) {}
    // The call does not come back, so the game gets no further than its first prompt.
    void deliverKeys(std::uint64_t, Keyboard&) override { illegalCall(); }
    void finish(const Screen& screen) override {
        log_.finished = true;
        // The row is copied out as a string here, because the screen is only lent for the call.
        log_.messageRow = screenRow(screen, 13);
    }

private:
    HostLog& log_;
};

TEST(FatalError, ThroughTheProgramExitsWithStatus3AndTheMessage) {
    TempDir dir;
    const std::string screenText = dir.file("screen.txt");
    HostLog log;
    // The factory ignores the settings, the recording and the event list: the failing host needs
    // none of them.
    const WindowFactory makeWindow = [&log](const HostSettings&, const std::optional<Recording>&,
                                            std::string&, GameEventList&) -> std::unique_ptr<Host> {
        return std::make_unique<FailingHost>(log);
    };
    // Neither --headless nor --replay is given, so runMain asks the factory for a host, as it
    // would for a player's window.
    const char* argv[] = {"rovenda", "--screen-text", screenText.c_str()};
    // A run in a window keeps its game: in the test's folder, not the user's.
    ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    int status = -1;
    // Calling runMain in this process, not the binary, is what allows the host to be replaced. Its
    // status comes out through the captured variable, since captureStderr returns the error text.
    const std::string err = testing::captureStderr([&] { status = runMain(3, argv, makeWindow); });

    EXPECT_EQ(status, fatalErrorStatus);
    EXPECT_EQ(err, std::string("rovenda: ") + illegalFunctionCall + "\n");
    EXPECT_TRUE(log.finished);
    // The first read waits at the prompt on row 12; the message takes the line below it.
    EXPECT_EQ(log.messageRow, illegalFunctionCall);
    // In contrast to an interrupted run, one that ends in a fatal error still writes its outputs,
    // with the message on the screen.
    const auto rows = lines(readFile(screenText));
    ASSERT_EQ(rows.size(), 25u);
    // Index 12 is row 13, counted from 1. The row is padded to the width of the screen, so only
    // its first 21 characters are compared with the message.
    EXPECT_EQ(rows[12].substr(0, 21), illegalFunctionCall);
}

}  // namespace
}  // namespace rovenda
