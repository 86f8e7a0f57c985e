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
// with the one line of running out of memory and status 2, leaving no file behind; never
// a crash or an abort, nor another message (a picture whose memory ran out is no file
// that could not be written). Which allocation fails first depends on the limit and, by a
// few pages, on where the system placed things (each run anew): the stack's first growth,
// an allocation of libpng or zlib, a C++ one. So the run is tried twice at each limit
// 16 KiB apart near the least the program starts with, where the stack and the heap are
// short together, and then 64 KiB apart up to where it plays through.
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
    // starts (127, a library's own message, the loader's crash): the search starts where
    // --version runs. Found to a MiB by halving (what the loader needs varies by far less),
    // then to 64 KiB in up to three tries each (by a few pages, with the layout).
    auto runs = [&](long kib) { return at(kib, {"--version"}).status == 0; };
    long low = 4 * 1024;  // KiB that do not run
    long high = 8 * 1024;
    while (!runs(high) && high < 4096 * 1024) {
        low = high;
        high *= 2;
    }
    while (high - low > 1024) {
        const long mid = (low + high) / 2;
        if (runs(mid))
            high = mid;
        else
            low = mid;
    }
    long kib = high;
    for (long below = high - 1024 + 64; below < high; below += 64)
        if (runs(below) || runs(below) || runs(below)) {
            kib = below;
            break;
        }
    int outOfMemory = 0;
    int played = 0;
    for (const long first = kib; played < 3 && kib < first + 64 * 1024;
         kib += kib < first + 256 ? 16 : 64) {
        SCOPED_TRACE("address space " + std::to_string(kib) + " KiB");
        for (int again = 0; again < (kib < first + 256 ? 2 : 1); ++again) {
            const ProcessResult r = at(kib, args);
            if (r.status == 0) {
                ++played;
            } else {
                ++outOfMemory;
                EXPECT_EQ(r.status, usageErrorStatus) << r.err;
                EXPECT_EQ(r.err, "rovenda: out of memory\n");
                EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
            }
            for (const char* name : {"t", "r", "s.png", "l"})
                std::filesystem::remove(dir.file(name));
        }
    }
    EXPECT_GT(outOfMemory, 0) << "no limit made the program run out of memory";
    EXPECT_GE(played, 3) << "the program never played the replay through";
}

}  // namespace
}  // namespace rovenda
