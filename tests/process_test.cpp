// The program's process under faults: started without its standard descriptors, writing
// its reports into a full device, and running out of memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/errors.h"
#include "tests/support/headless_run.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using namespace std::chrono_literals;
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::RunningProcess;
using testing::TempDir;

const std::string shortGame =
    testing::recordingOf("12:00:07", testing::usualStart() + "key 900 73\nend 1200\n");

ProcessResult run(const std::vector<std::string>& args, const ProcessOptions& options) {
    RunningProcess process(ROVENDA_BINARY, args, options);
    const std::optional<ProcessResult> result = process.wait(120s);
    if (!result) throw std::runtime_error("the program still ran after two minutes");
    return *result;
}

bool oneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// A standard descriptor the program starts without is opened on the null device, so that
// the first file the program opens does not take its number; an output or a recording
// named by that descriptor is refused, and nothing is written anywhere else.
TEST(ProcessFaults, AMissingStandardDescriptorIsNeverWrittenOrReadThrough) {
    TempDir dir;
    testing::writeFile(dir.file("in.rec"), shortGame);
    const std::string trace = testing::runRecording(shortGame).trace;
    const struct {
        const char* name;
        std::vector<int> closed;
        std::vector<std::string> args;  // "@" stands for the test's folder
        int status;
        std::string err;  // in the message; the output expected on standard output when 0
    } cases[] = {
        {"the screen text to standard output, with input and output closed",
         {0, 1},
         {"--headless", "--replay", "@/in.rec", "--screen-text", "-", "--trace", "@/t"},
         usageErrorStatus,
         "rovenda: -: cannot be written: Bad file descriptor\n"},
        {"the trace to /dev/stdout, output closed",
         {1},
         {"--headless", "--replay", "@/in.rec", "--trace", "/dev/stdout", "--sound-log", "@/s"},
         usageErrorStatus,
         "rovenda: /dev/stdout: cannot be written: Bad file descriptor\n"},
        {"the recording from /dev/stdin, input closed",
         {0},
         {"--headless", "--replay", "/dev/stdin", "--trace", "@/t"},
         usageErrorStatus,
         "rovenda: /dev/stdin: cannot be read: Bad file descriptor\n"},
        {"the usage text, output closed",
         {1},
         {"--help"},
         usageErrorStatus,
         "rovenda: cannot write to standard output: Bad file descriptor\n"},
        {"the trace to standard output, input and error closed",
         {0, 2},
         {"--headless", "--replay", "@/in.rec", "--trace", "-", "--screen-text", "@/t"},
         0,
         trace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options;
        options.closed = c.closed;
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a[0] == '@') a = dir.path() + a.substr(1);
        const ProcessResult r = run(args, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.out, c.err);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(testing::readFile(dir.file("t")),
                      testing::runRecording(shortGame).screenText);
        } else {
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
        }
        std::filesystem::remove(dir.file("t"));
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
    }
}

// What the program reports on standard output is checked: into a full device it is an
// error, with the reason.
TEST(ProcessFaults, HelpAndVersionIntoAFullDeviceFail) {
    ProcessOptions full;
    full.outDevice = "/dev/full";
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const ProcessResult r = run({option}, full);
        EXPECT_EQ(r.status, usageErrorStatus);
        EXPECT_EQ(r.err, "rovenda: cannot write to standard output: No space left on device\n");
    }
}

// Run with less and less memory to map, the program either plays the whole replay or ends
// with one line and status 2, leaving no file behind; never an abort. Which allocation
// fails first depends on the limit: the run is tried at limits 64 KiB apart, from the
// least the program starts with up to where it plays through.
TEST(ProcessFaults, OutOfMemoryEndsWithOneLineAndStatus2) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no limit fits it";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no limit fits it";
#endif
#endif
    TempDir dir;
    testing::writeFile(dir.file("in.rec"),
                       testing::readFile(std::string(ROVENDA_TEST_DATA) + "/won_game_again.rec"));
    const std::vector<std::string> args = {
        "--headless",  "--replay",     dir.file("in.rec"), "--trace",     dir.file("t"), "--record",
        dir.file("r"), "--screenshot", dir.file("s.png"),  "--sound-log", dir.file("l")};
    auto at = [&](long kib, const std::vector<std::string>& with) {
        ProcessOptions limited;
        limited.addressSpaceBytes = kib * 1024;
        return run(with, limited);
    };
    // The loader maps the libraries first, and below what it needs the program never
    // starts (127, or the loader's own crash): the search starts where --version runs.
    auto starts = [&](long kib) { return at(kib, {"--version"}).status == 0; };
    long kib = 4 * 1024;
    while (!starts(kib) && kib < 4096 * 1024) kib += 1024;
    for (long below = kib - 1024 + 64; below < kib; below += 64)
        if (starts(below)) {
            kib = below;
            break;
        }
    int outOfMemory = 0;
    int played = 0;
    for (const long first = kib; played < 3 && kib < first + 64 * 1024; kib += 64) {
        const ProcessResult r = at(kib, args);
        SCOPED_TRACE("address space " + std::to_string(kib) + " KiB");
        if (r.status == 0) {
            ++played;
        } else {
            ++outOfMemory;
            EXPECT_EQ(r.status, usageErrorStatus) << r.err;
            EXPECT_TRUE(oneLine(r.err) && r.err.rfind("rovenda: ", 0) == 0) << r.err;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
        }
        for (const char* name : {"t", "r", "s.png", "l"}) std::filesystem::remove(dir.file(name));
    }
    EXPECT_GT(outOfMemory, 0) << "no limit made the program run out of memory";
    EXPECT_EQ(played, 3) << "the program never played the replay through";
}

}  // namespace
}  // namespace rovenda
