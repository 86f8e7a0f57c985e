// The files around a run, tried as a user and as an attacker would: outputs written into
// what their paths name, two names of one file, requests to end at any moment, and
// recordings that are endless, huge or hostile.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/recording.h"
#include "formats/replay_script.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "tests/support/headless_run.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"
#include "tests/support/small_disk.h"

namespace rovenda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::lines;
using testing::ProcessResult;
using testing::readFile;
using testing::recordingOf;
using testing::replayWithAllOutputs;
using testing::RunningProcess;
using testing::runRovenda;
using testing::TempDir;
using testing::usualStart;
using testing::writeFile;

// A longer game from the test data. The tests on pipes and on the file size limit depend on its
// trace being longer than a pipe holds and far over 64 KiB.
const std::string wonGame = std::string(ROVENDA_TEST_DATA) + "/won_game_again.rec";
// The game at its serve wait, for as long as anyone will wait.
const std::string endless = recordingOf("12:00:07", usualStart() + "end 4000000000\n");
// Ends at read 3000, late enough for the first launch to be in the trace, which the test on the
// order of times and keys relies on.
const std::string shortGame =
    recordingOf("12:00:07", usualStart() + "key 900 00 4d\nkey 905 73\nend 3000\n");

// Polls every 10 ms and returns false once the time is up, so a condition that never comes true
// fails a test instead of hanging it. The condition is tried before the clock, hence at least once
// whatever the timeout.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// How many of the process's open files lie in `folder` (unnamed files there included).
int filesOpenIn(pid_t pid, const std::string& folder) {
    int count = 0;
    std::error_code error;
    // Each entry here is a link to what the descriptor has open. With the error argument a process
    // that has already ended gives an empty listing, and so a count of 0, instead of an exception.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        // The added slash keeps a neighbour out: without it, files in /tmp/ab would count as lying
        // in /tmp/a.
        if (target.rfind(folder + "/", 0) == 0) ++count;
    }
    return count;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before tests compare
    // them with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry of a folder with its type and content, to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Links must be tested first: is_regular_file follows a link, so a link to a file would
        // otherwise be recorded as the file itself, and its replacement by a copy would go
        // unnoticed.
        if (e.is_symlink())
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            entries[name] = "file " + readFile(e.path().string());
        else
            entries[name] = "other";
    }
    // A folder appears only as "other", without what it holds, so a caller that cares about a
    // subfolder has to check it separately.
    return entries;
}

// The expected trace comes from a run in this process, with the outputs in memory, so it does not
// pass through the file handling under test.
std::string traceOf(const std::string& recording) { return testing::runRecording(recording).trace; }

// Reads a pipe to its end in the background.
class PipeReader {
public:
    // Opening a pipe for reading waits until a writer opens it, so the opening happens in the
    // thread as well. The path is captured by value because callers pass a temporary string.
    explicit PipeReader(const std::string& path)
        : thread_([this, path] {
              std::ifstream in(path, std::ios::binary);
              text_.assign(std::istreambuf_iterator<char>(in), {});
          }) {}
    // Joins first, so the text is complete and no longer being written when it is returned. That
    // means waiting until the writer has closed the pipe. A second call finds the thread already
    // joined and returns the same text.
    std::string text() {
        if (thread_.joinable()) thread_.join();
        return text_;
    }
    // Destroying a thread that was not joined ends the whole process, and a test that stops at an
    // ASSERT may never have called text().
    ~PipeReader() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::string text_;
    // Members are built in the order they are declared. The thread fills text_ as soon as it
    // starts, so it has to stay the last member.
    std::thread thread_;
};

// --- where outputs go -------------------------------------------------------------------

TEST(OutputPaths, SymbolicLinksAreFollowedAndStayLinks) {
    TempDir dir;
    writeFile(dir.file("in.rec"), shortGame);
    writeFile(dir.file("target"), "old content\n");
    fs::create_directory(dir.file("sub"));
    // A relative target is resolved from the folder that holds the link, so "target" and "sub/new"
    // lie in the test's folder wherever the tests are run from.
    fs::create_symlink("target", dir.file("link"));           // to a file that is there
    fs::create_symlink("sub/new", dir.file("dangling"));      // to one that is not yet
    fs::create_symlink(dir.file("link"), dir.file("chain"));  // through another link
    const auto run =
        runRovenda({"--headless", "--replay", dir.file("in.rec"), "--trace", dir.file("link"),
                    "--sound-log", dir.file("dangling"), "--screen-text", dir.file("chain-text")});
    ASSERT_EQ(run.status, 0) << run.err;
    const testing::HeadlessRun expected = testing::runRecording(shortGame);
    EXPECT_EQ(readFile(dir.file("target")), expected.trace);
    // The link named a file that did not exist, and the output was created at that place instead
    // of taking the link's own name.
    EXPECT_EQ(readFile(dir.file("sub/new")), expected.soundLog);
    for (const char* link : {"link", "dangling", "chain"})
        EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
    EXPECT_EQ(fs::read_symlink(dir.file("link")), "target");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"chain", "chain-text", "dangling", "in.rec",
                                                       "link", "sub", "target"}));

    // A chain of links is followed as well.
    const auto again = runRovenda(
        {"--headless", "--replay", dir.file("in.rec"), "--sound-log", dir.file("chain")});
    ASSERT_EQ(again.status, 0) << again.err;
    // The same file held the trace after the first run. Finding the sound log in it now shows that
    // the path went from chain through link to target.
    EXPECT_EQ(readFile(dir.file("target")), expected.soundLog);
    EXPECT_TRUE(fs::is_symlink(dir.file("chain")));
}

TEST(OutputPaths, APipeIsWrittenInOrderToItsReader) {
    TempDir dir;
    // The long game is used because its trace does not fit into a pipe at once: the program has to
    // keep writing while the reader takes bytes out.
    writeFile(dir.file("in.rec"), readFile(wonGame));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // Must be started before the run: a pipe opened for writing waits for its reader, and
    // runRovenda returns only when the program has ended.
    PipeReader reader(dir.file("pipe"));
    const auto run =
        runRovenda({"--headless", "--replay", dir.file("in.rec"), "--trace", dir.file("pipe")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(reader.text(), traceOf(readFile(wonGame)));
    // Output put in place by renaming a finished file would have left a regular file under this
    // name.
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe")));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.rec", "pipe"}));
}

TEST(OutputPaths, ACharacterDeviceStaysADevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device needs root";
    TempDir dir;
    writeFile(dir.file("in.rec"), shortGame);
    // The null device, under a name of the test's own.
    ASSERT_EQ(::mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // Several outputs into one device lose nothing.
    const auto run = runRovenda({"--headless", "--replay", dir.file("in.rec"), "--trace",
                                 dir.file("null"), "--screenshot", dir.file("null")});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The device number is compared too, so it is still the same device and not just some
    // character device.
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.rec", "null"}));
}

TEST(OutputPaths, DashIsStandardOutputAndDevicesWork) {
    TempDir dir;
    writeFile(dir.file("in.rec"), shortGame);
    const auto run = runRovenda({"--headless", "--replay", dir.file("in.rec"), "--trace", "-",
                                 "--sound-log", "/dev/null", "--screen-text", "/dev/null"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The whole of standard output is compared, so any other text the program printed there would
    // fail the test and would spoil the trace for a command reading it.
    EXPECT_EQ(run.out, traceOf(shortGame));

    // The program's own descriptors by their names: written where they stand.
    const auto named = runRovenda({"--headless", "--replay", dir.file("in.rec"), "--sound-log",
                                   "/dev/stdout", "--screen-text", "/dev/fd/2"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, testing::runRecording(shortGame).soundLog);
    EXPECT_EQ(named.err, testing::runRecording(shortGame).screenText);

    // Two outputs on standard output would be mixed into one.
    const auto twice = runRovenda(
        {"--headless", "--replay", dir.file("in.rec"), "--trace", "-", "--sound-log", "-"});
    EXPECT_EQ(twice.status, usageErrorStatus);
    // The clash is found before the run writes anything, so not even part of one output reaches
    // standard output.
    EXPECT_EQ(twice.out, "");

    // A full device is an output that cannot be written.
    const auto full =
        runRovenda({"--headless", "--replay", dir.file("in.rec"), "--trace", "/dev/full"});
    EXPECT_EQ(full.status, usageErrorStatus);
    EXPECT_NE(full.err.find("/dev/full: cannot be written"), std::string::npos) << full.err;
}

TEST(OutputPaths, AFileInAFolderClosedToTheUserIsWrittenInPlace) {
    TempDir dir;
    // When the tests run as root, the program runs as another user, who must be able to enter this
    // folder and read the recording in it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    writeFile(dir.file("in.rec"), shortGame);
    fs::create_directory(dir.file("closed"));
    writeFile(dir.file("closed/screen.txt"), "old content\n");
    // Leaves mode 0666: anyone may write to the file itself. Only its folder is closed to new
    // names, so the old content can be replaced just by writing into the file that is there.
    fs::permissions(dir.file("closed/screen.txt"), fs::perms::all & ~fs::perms::owner_exec &
                                                       ~fs::perms::group_exec &
                                                       ~fs::perms::others_exec);
    // Root may write any folder: the program then runs as nobody, which may not. Nobody
    // runs a copy of the program in the test's folder, since the build may lie where only
    // its owner may go (a clone in /root, or in a folder of mktemp -d).
    testing::ProcessOptions as;
    std::string program = ROVENDA_BINARY;
    if (::geteuid() == 0) {
        // Reaching a path needs execute permission on every folder above it, so each one is
        // checked up to the root. The parent of the root is the root itself, hence the explicit
        // end of the loop.
        for (fs::path above = fs::path(dir.path()).parent_path();; above = above.parent_path()) {
            if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none)
                GTEST_SKIP() << "nobody, whom root runs the program as here, cannot reach "
                             << dir.path() << " (" << above << " is closed to others)";
            if (above == above.root_path()) break;
        }
        as.user = 65534;
        program = dir.file("rovenda");
        fs::copy_file(ROVENDA_BINARY, program);
    } else {
        // Without root the program runs as the folder's owner, so the owner's write permission is
        // what has to go.
        fs::permissions(dir.file("closed"), fs::perms::owner_read | fs::perms::owner_exec);
    }
    // This run has one output that could be written in place and one that would need a new name in
    // the closed folder. The second must fail the run before the first is touched.
    RunningProcess process(program,
                           {"--headless", "--replay", dir.file("in.rec"), "--screen-text",
                            dir.file("closed/screen.txt"), "--trace", dir.file("closed/new")},
                           as);
    const auto refused = process.wait(60s);
    ASSERT_TRUE(refused);
    // A new file cannot be made there: refused, and the other output left alone.
    EXPECT_EQ(refused->status, usageErrorStatus) << refused->err;
    EXPECT_NE(refused->err.find(dir.file("closed/new")), std::string::npos) << refused->err;
    EXPECT_EQ(readFile(dir.file("closed/screen.txt")), "old content\n");

    RunningProcess inPlace(program,
                           {"--headless", "--replay", dir.file("in.rec"), "--screen-text",
                            dir.file("closed/screen.txt")},
                           as);
    const auto run = inPlace.wait(60s);
    ASSERT_TRUE(run);
    ASSERT_EQ(run->status, 0) << run->err;
    EXPECT_EQ(readFile(dir.file("closed/screen.txt")), testing::runRecording(shortGame).screenText);
    // Nothing in a folder can be deleted without write permission on it, so the owner gets it back
    // before the test's folder is cleaned up.
    fs::permissions(dir.file("closed"), fs::perms::owner_all);
    EXPECT_EQ(namesIn(dir.file("closed")), std::vector<std::string>{"screen.txt"});
}

// A file in a folder closed to the user, on a disk with little room: what the run writes
// into it fits, or the file keeps every byte it had (the new content is never cut short
// over the old one). Nobody runs a copy of the program, as above.
TEST(OutputPaths, AFileWrittenInPlaceKeepsItsContentWhenTheNewOneDoesNotFit) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small disk and another user need root";
    testing::SmallDisk disk(128);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    TempDir dir;
    for (fs::path above = fs::path(dir.path());; above = above.parent_path()) {
        if ((fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none &&
            above != fs::path(dir.path()))
            GTEST_SKIP() << above << " is closed to nobody";
        if (above == above.root_path()) break;
    }
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    writeFile(dir.file("in.rec"), readFile(wonGame));
    const std::string program = dir.file("rovenda");
    fs::copy_file(ROVENDA_BINARY, program);
    const std::string closed = disk.file("closed");
    fs::create_directory(closed);
    const std::string shortTrace = testing::runRecording(shortGame).trace;
    const struct {
        const char* name;
        std::string recording;
        std::size_t oldSize;  // what the file held before
        bool full;            // the disk is full before the run
        bool fits;
    } cases[] = {
        // The won game's trace (190 KB) is larger than the disk; the short game's is 4 KB.
        {"larger than the room left", readFile(wonGame), 8 * 1024, false, false},
        {"larger, on a full disk", readFile(wonGame), 1024, true, false},
        {"larger, with room for it", shortGame, 1024, false, true},
        {"shorter than the old content, on a full disk", shortGame, 64 * 1024, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("in.rec"), c.recording);
        fs::permissions(closed, fs::perms::all);
        const std::string target = closed + "/trace.txt";
        std::string old(c.oldSize, 'o');
        for (std::size_t i = 0; i < old.size(); i += 61) old[i] = '\n';
        writeFile(target, old);
        fs::permissions(target, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                    ~fs::perms::others_exec);
        fs::permissions(closed,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        const std::string before = testing::runProcess("sha256sum", {target}).out;
        if (c.full) disk.fill();
        testing::ProcessOptions as;
        as.user = 65534;
        RunningProcess process(
            program, {"--headless", "--replay", dir.file("in.rec"), "--trace", target}, as);
        const auto run = process.wait(60s);
        ASSERT_TRUE(run);
        if (c.fits) {
            EXPECT_EQ(run->status, 0) << run->err;
            EXPECT_EQ(readFile(target), shortTrace);
        } else {
            EXPECT_EQ(run->status, usageErrorStatus);
            EXPECT_NE(run->err.find(target + ": cannot be written: No space left on device"),
                      std::string::npos)
                << run->err;
            EXPECT_EQ(testing::runProcess("sha256sum", {target}).out, before);
        }
        disk.free();
        EXPECT_EQ(namesIn(closed), std::vector<std::string>{"trace.txt"});
    }
}

// A file the administrator replaces keeps its owner, group and permissions, through a
// link as well: the user's private scores stay theirs and private.
TEST(OutputPaths, AReplacedFileKeepsItsOwnerAndPermissions) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
    TempDir dir;
    writeFile(dir.file("in.rec"), shortGame);
    writeFile(dir.file("theirs"), "old\n");
    fs::permissions(dir.file("theirs"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(::chown(dir.file("theirs").c_str(), 65534, 65534), 0);
    fs::create_symlink("theirs", dir.file("link"));
    const auto run = runRovenda(
        {"--headless", "--replay", dir.file("in.rec"), "--screen-text", dir.file("link")});
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(dir.file("theirs")), testing::runRecording(shortGame).screenText);
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
}

// What the system refuses is told with what it names, and nothing is lost: a loop of
// links stays a loop, a missing temporary folder is named, and standard output past the
// file size limit is a write that failed, not the end of the program by a signal.
TEST(OutputPaths, WhatTheSystemRefusesIsToldWithWhatItNames) {
    TempDir dir;
    writeFile(dir.file("in.rec"), shortGame);
    fs::create_symlink("loop2", dir.file("loop1"));
    fs::create_symlink("loop1", dir.file("loop2"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::optional<long> fileBytes;
        std::string message;
    } cases[] = {
        {"a loop of links",
         {"--headless", "--replay", dir.file("in.rec"), "--trace", dir.file("loop1")},
         {},
         {},
         dir.file("loop1") + ": cannot be written: Too many levels of symbolic links"},
        {"no temporary folder for a pipe's copy",
         {"--headless", "--replay", "/dev/stdin"},
         {"TMPDIR=" + dir.file("gone")},
         {},
         "in the temporary folder " + dir.file("gone") + ": No such file or directory"},
        {"standard output past the size limit",
         {"--verify", wonGame, wonGame, wonGame},
         {},
         300,
         "cannot write to standard output: File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ProcessOptions options;
        options.environment = c.environment;
        options.fileBytes = c.fileBytes;
        options.outPath = dir.file("out");
        RunningProcess process(ROVENDA_BINARY, c.args, options);
        const auto run = process.wait(60s);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, usageErrorStatus);
        EXPECT_NE(run->err.find(c.message), std::string::npos) << run->err;
        EXPECT_TRUE(fs::is_symlink(dir.file("loop1")));
        EXPECT_EQ(fs::read_symlink(dir.file("loop1")), "loop2");
    }
}

TEST(OutputPaths, AFileSizeLimitFailsTheOutputAndLeavesNothing) {
    TempDir dir;
    writeFile(dir.file("in.rec"), readFile(wonGame));
    testing::ProcessOptions limits;
    limits.fileBytes = 64 * 1024;  // far less than the trace
    RunningProcess process(ROVENDA_BINARY, replayWithAllOutputs(dir), limits);
    const auto run = process.wait(120s);
    ASSERT_TRUE(run);
    // Growing a file past the process's limit raises SIGXFSZ, which by default kills the process.
    // This status and the message below show that the program instead met an ordinary write error
    // and reported it.
    EXPECT_EQ(run->status, usageErrorStatus) << run->err;
    EXPECT_NE(run->err.find(dir.file("trace.out") + ": cannot be written"), std::string::npos)
        << run->err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
}

// --- one file under two names -----------------------------------------------------------

TEST(SameFile, TwoNamesOfOneFileAreRefusedAndNothingChanges) {
    const struct {
        const char* name;
        std::vector<std::string> args;  // "@" stands for the test's folder
    } cases[] = {
        {"the recording under a second spelling",
         {"--replay", "@/./in.rec", "--trace", "@/in.rec"}},
        {"the recording through a folder and back",
         {"--replay", "@/in.rec", "--record", "@/sub/../in.rec"}},
        {"the recording through a link", {"--replay", "@/in.rec", "--screen-text", "@/link-to-in"}},
        {"the recording by a hard link", {"--replay", "@/in.rec", "--screenshot", "@/hard-link"}},
        {"two outputs on a file that is there",
         {"--replay", "@/in.rec", "--trace", "@/old", "--sound-log", "@/sub/../old"}},
        {"two outputs on a new file",
         {"--replay", "@/in.rec", "--trace", "@/t1", "--sound-log", "@/./t1"}},
        {"two outputs, one through a link to a new file",
         {"--replay", "@/in.rec", "--trace", "@/dangling", "--screen-text", "@/sub/new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("in.rec"), shortGame);
        writeFile(dir.file("old"), "old content\n");
        fs::create_directory(dir.file("sub"));
        fs::create_symlink("in.rec", dir.file("link-to-in"));
        // sub/new is never made, so in the last case neither name leads to an existing file. That
        // the two agree can be told only from the folder and name they resolve to.
        fs::create_symlink("sub/new", dir.file("dangling"));
        fs::create_hard_link(dir.file("in.rec"), dir.file("hard-link"));
        std::vector<std::string> args{"--headless"};
        for (std::string a : c.args) {
            // The folder's name is known only once the test runs, so "@/in.rec" becomes its full
            // path here. The spelling after the sign is kept, as "/./" and "/sub/../" are what
            // some cases are about.
            if (a[0] == '@') a = dir.path() + a.substr(1);
            args.push_back(a);
        }
        const auto before = snapshot(dir.path());
        const auto run = runRovenda(args);
        EXPECT_EQ(run.status, usageErrorStatus);
        EXPECT_NE(run.err.find("name the same file"), std::string::npos) << run.err;
        // The contents are compared as well, so neither the recording nor the old file was emptied
        // or replaced, and no new name such as t1 appeared.
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_TRUE(fs::is_empty(dir.file("sub")));
    }
}

// --- all outputs or none ----------------------------------------------------------------

TEST(OutputsTogether, AnOutputThatFailsAtTheEndKeepsTheOthersFromTakingTheirNames) {
    TempDir dir;
    writeFile(dir.file("in.rec"), readFile(wonGame));
    fs::create_directory(dir.file("a"));
    fs::create_directory(dir.file("b"));
    writeFile(dir.file("a/shot.png"), "old content\n");
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    RunningProcess process(
        ROVENDA_BINARY,
        {"--headless", "--replay", dir.file("in.rec"), "--trace", dir.file("pipe"), "--screenshot",
         dir.file("a/shot.png"), "--screen-text", dir.file("b/screen.txt")});
    // The trace (much more than a pipe holds) keeps the run from ending until it is read.
    const int pipe = ::open(dir.file("pipe").c_str(), O_RDONLY);
    // Opening for reading waits until the program opens the other end, so from here on the program
    // is dealing with its outputs.
    ASSERT_GE(pipe, 0);
    // Waits until the screen text's file is open in b. That file must have no name there yet:
    // fs::remove takes only an empty folder and would throw if it found an entry.
    ASSERT_TRUE(waitUntil([&] { return filesOpenIn(process.pid(), dir.file("b")) == 1; }));
    // The folder of the screen text goes while the run writes.
    fs::remove(dir.file("b"));
    char buffer[4096];
    // Emptying the pipe lets the program go on to its end. read returns 0 once the program has
    // closed its side, which stops the loop.
    while (::read(pipe, buffer, sizeof buffer) > 0) {}
    ::close(pipe);
    const auto run = process.wait(60s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, usageErrorStatus);
    EXPECT_NE(run->err.find(dir.file("b/screen.txt")), std::string::npos) << run->err;
    // The screenshot itself could have been written; it must not replace the old file because
    // another output of the same run failed.
    EXPECT_EQ(readFile(dir.file("a/shot.png")), "old content\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a", "in.rec", "pipe"}));
    EXPECT_EQ(namesIn(dir.file("a")), std::vector<std::string>{"shot.png"});
}

// --- requests to end --------------------------------------------------------------------

TEST(StopSignals, EndALongRunAtOnceAndLeaveNoFileBehind) {
    // The statuses are 128 plus the signal's number: 1, 2, 15 and 9.
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGHUP, 129}, {SIGINT, 130}, {SIGTERM, 143}, {SIGKILL, 137}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        writeFile(dir.file("in.rec"), endless);
        RunningProcess process(ROVENDA_BINARY, replayWithAllOutputs(dir));
        // The recording and the five outputs are open: the run is under way.
        ASSERT_TRUE(waitUntil([&] { return filesOpenIn(process.pid(), dir.path()) == 6; }));
        process.signal(c.signal);
        const auto run = process.wait(60s);
        ASSERT_TRUE(run) << "the run went on after the signal";
        EXPECT_EQ(run->status, c.status);
        // SIGKILL cannot be caught, so the program has no chance to print anything.
        if (c.signal != SIGKILL) {
            EXPECT_EQ(run->err, "rovenda: interrupted\n");
        }
        // After SIGKILL no cleanup by the program can run either. The folder can be in this state
        // only if unfinished outputs have no names in it while the run writes.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
    }
}

// Whether the process waits in the opening of a pipe, where the kernel tells.
bool waitsInOpen(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string wchan = readFile(proc + "/wchan");
    const std::string syscall = readFile(proc + "/syscall");
    // The syscall file starts with the number of the call in progress; on x86-64 Linux 257 is
    // openat and 2 is open. The space ends the number, so "2 " does not match call 20.
    return wchan.find("fifo_open") != std::string::npos || syscall.rfind("257 ", 0) == 0 ||
           syscall.rfind("2 ", 0) == 0;
}

TEST(StopSignals, EndARunWaitingForARecordingPipeWithNoWriter) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGHUP, 129}, {SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        // The recording's name is a pipe that nobody writes to, so the program is held in opening
        // it, before it has read anything.
        ASSERT_EQ(::mkfifo(dir.file("in.rec").c_str(), 0600), 0);
        RunningProcess process(ROVENDA_BINARY, replayWithAllOutputs(dir));
        // Where the kernel does not say, the signal simply comes some time after the start:
        // it must end the program wherever it finds it.
        waitUntil([&] { return waitsInOpen(process.pid()); }, 10s);
        process.signal(c.signal);
        const auto run = process.wait(60s);
        ASSERT_TRUE(run) << "the program still waits for a writer";
        EXPECT_EQ(run->status, c.status);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
    }
}

TEST(RecordingPipe, IsReadWhenItsWriterComes) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("in.rec").c_str(), 0600), 0);
    // The writer needs a thread of its own because its opening waits for the program to open the
    // pipe for reading. Whichever side comes first waits for the other.
    std::thread writer([&] { writeFile(dir.file("in.rec"), readFile(wonGame)); });
    const auto run =
        runRovenda({"--headless", "--replay", dir.file("in.rec"), "--trace", dir.file("t")});
    // Must come before the ASSERT: leaving the test with the thread not joined would end the whole
    // test process.
    writer.join();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("t")), traceOf(readFile(wonGame)));
}

// --- bounded input ----------------------------------------------------------------------

TEST(BoundedInput, EndlessAndHugeRecordingsAreRefusedAtOnce) {
    TempDir dir;
    {
        // The block closes the stream, so the two lines are in the file before it is resized.
        std::ofstream sparse(dir.file("sparse.rec"), std::ios::binary);
        sparse << "rovenda-recording 1\ntime 12:00:07\n";
    }
    // Makes the file 2 GiB, twice the limit. The added part is a hole that reads as zeros and
    // takes almost no disk space. The type matters, as 2 shifted by 30 overflows an int.
    fs::resize_file(dir.file("sparse.rec"), std::uintmax_t{2} << 30);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {"/dev/zero", "rovenda: /dev/zero:1: a line longer than 4 KiB, not a recording line\n"},
        {dir.file("sparse.rec"),
         "rovenda: " + dir.file("sparse.rec") + ": the recording is larger than 1 GiB\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        testing::ProcessOptions limits;
        limits.cpuSeconds = 20;  // an unbounded reader would otherwise run for minutes
        RunningProcess process(
            ROVENDA_BINARY, {"--headless", "--replay", c.path, "--trace", dir.file("t")}, limits);
        const auto run = process.wait(120s);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, recordingErrorStatus);
        EXPECT_EQ(run->err, c.message);
        EXPECT_LT(run->cpuSeconds, 1.0);
#if !defined(__SANITIZE_ADDRESS__)
        // 50 MiB, far below the 2 GiB of the sparse file, so a recording is not loaded whole.
        // AddressSanitizer adds much memory of its own, so builds with it leave this check out.
        EXPECT_LT(run->maxResidentKiB, 50 * 1024);
#endif
    }
}

// A recording without end, made up as it is read: key lines for ever.
class EndlessRecording final : public ByteReader {
public:
    // The parser owns the reader, so the count of bytes handed out is kept in a variable of the
    // test, which must outlive the parser.
    explicit EndlessRecording(std::uint64_t& taken) : taken_(taken) {}
    std::size_t read(char* into, std::size_t size) override {
        static const std::string header = "rovenda-recording 1\n";
        static const std::string line = "key 7 64\n";
        std::size_t n = 0;
        for (; n < size; ++n, ++at_) {
            // The header fills positions 0 to 19 and the 9-byte line repeats from there: 20 is its
            // first byte, 28 its newline, 29 its first byte again. As at_ carries on between
            // calls, the text is the same however it is cut into reads.
            into[n] = at_ < header.size() ? header[at_] : line[(at_ - header.size()) % line.size()];
        }
        taken_ += n;
        return n;
    }

private:
    std::uint64_t& taken_;
    std::uint64_t at_ = 0;
};

TEST(BoundedInput, TheParserReadsAsItGoesAndCountsLinesAndBytes) {
    std::uint64_t taken = 0;
    RecordingParser endlessParser(std::make_unique<EndlessRecording>(taken), "endless");
    for (int i = 0; i < 100000; ++i) {
        const auto item = endlessParser.next();
        ASSERT_TRUE(item);
        ASSERT_EQ(item->kind, RecordingItem::Kind::key);
    }
    // 100000 lines of 9 bytes, and no more than a read ahead of them.
    EXPECT_LT(taken, 100000u * 9 + 256 * 1024);

    const struct {
        const char* name;
        std::string text;
        std::string message;  // empty: accepted
    } cases[] = {
        {"a line at the limit", "rovenda-recording 1\nend 1 # ............\n", ""},
        {"a line past the limit", "rovenda-recording 1\nend 1 # .............\n",
         "r:2: a line longer than 20 bytes, not a recording line"},
        {"a last line past the limit, without a line end",
         "rovenda-recording 1\nend 1 # .............",
         "r:2: a line longer than 20 bytes, not a recording line"},
        {"a carriage return counts", "rovenda-recording 1\nend 1 # ............\r\n",
         "r:2: a line longer than 20 bytes, not a recording line"},
        // 20 bytes of header, the blank lines, 9 of key and 6 of end.
        {"a file at the limit",
         "rovenda-recording 1\n" + std::string(13, '\n') + "key 0 64\nend 1\n", ""},
        {"a file past the limit",
         "rovenda-recording 1\n" + std::string(14, '\n') + "key 0 64\nend 1\n",
         "r:17: the recording is larger than 48 bytes"},
        {"blank lines past the limit", "rovenda-recording 1\nend 1\n" + std::string(30, '\n'),
         "r:25: the recording is larger than 48 bytes"},
        // Key lines of the usual form, which the reader takes straight from its buffer.
        {"a key line at the limit", "rovenda-recording 1\nkey 0000000000 4b 4d\nend 1\n", ""},
        {"a key line past the limit", "rovenda-recording 1\nkey 00000000000 4b 4d\nend 1\n",
         "r:2: a line longer than 20 bytes, not a recording line"},
        {"a key line past the file limit",
         "rovenda-recording 1\n" + std::string(20, '\n') + "key 0 64\nend 1\n",
         "r:22: the recording is larger than 48 bytes"},
    };
    for (const auto& c : cases) {
        // A byte at a time, so that no line arrives whole, and all at once.
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", read whole" : ", a byte at a time"));
            const auto text = std::make_shared<const std::string>(c.text);
            struct Text final : ByteReader {
                Text(std::shared_ptr<const std::string> t, bool w) : text(std::move(t)), whole(w) {}
                std::size_t read(char* into, std::size_t size) override {
                    // Returns 0 once the text is used up, which is how the parser learns of the
                    // end. The rest of the text caps the count, so the last read cannot run past
                    // it.
                    const std::size_t n = std::min(whole ? size : 1, text->size() - at);
                    std::copy_n(text->data() + at, n, into);
                    at += n;
                    return n;
                }
                std::shared_ptr<const std::string> text;
                bool whole;
                std::size_t at = 0;
            };
            RecordingParser parser(std::make_unique<Text>(text, whole), "r",
                                   RecordingLimits{20, 48});
            try {
                while (parser.next()) {}
                // Getting here means the whole text was accepted, which is right only for the
                // cases without a message. In those cases an error fails the other check.
                EXPECT_EQ(c.message, "");
            } catch (const RecordingError& e) {
                EXPECT_EQ(e.what(), c.message);
            }
        }
    }
}

// --- what messages show -----------------------------------------------------------------

TEST(RecordingMessages, QuoteWhatTheyRefuseSafelyAndGiveTheRightReason) {
    const std::string h = "rovenda-recording 1\n";
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"escape sequences", h + "\x1b]0;TITLE\x07\x1b[31mRED 1\nend 1\n",
         "r:2: unknown item \"\\x1b]0;TITLE\\x07\\x1b[31mRED\""},
        {"a NUL after the header", std::string("rovenda-recording 1\0\nend 1\n", 27),
         "r:1: not a recording line: it holds a NUL byte"},
        {"a NUL in a comment", h + std::string("end 1 # \0\n", 10),
         "r:2: not a recording line: it holds a NUL byte"},
        {"a 10 MiB item", h + std::string(10 << 20, 'x') + "\nend 1\n",
         "r:2: a line longer than 4 KiB, not a recording line"},
        {"a long item is cut at 60 characters", h + std::string(100, 'x') + "\nend 1\n",
         "r:2: unknown item \"" + std::string(60, 'x') + "...\""},
        {"an escape is never cut in two", h + std::string(58, 'x') + "\x1b\x1b\nend 1\n",
         "r:2: unknown item \"" + std::string(58, 'x') + "...\""},
        {"not UTF-8", h + "\xff\xfe\xc3\xa9 1\nend 1\n",
         "r:2: unknown item \"\\xff\\xfe\\xc3\\xa9\""},
        {"a version with a control byte", "rovenda-recording 1\x7f\nend 1\n",
         "r:1: unsupported recording version 1\\x7f"},
        {"a time with a terminal command", h + "time 1\x1b[2J\nend 1\n",
         "r:2: not a valid time of day: 1\\x1b[2J"},
        {"a read number of other bytes", h + "key \xd9\xa3 64\nend 1\n",
         "r:2: not a read number: \\xd9\\xa3"},
        {"a byte of other bytes", h + "key 0 \x08\x08\nend 1\n",
         "r:2: not a byte of two hex digits: \\x08\\x08"},
        {"a byte-order mark", "\xef\xbb\xbf" + h + "end 1\n",
         "r:1: not a recording: the first line must be \"rovenda-recording 1\", and this one "
         "starts with the bytes \\xef\\xbb\\xbf (a UTF-8 byte-order mark)"},
        {"lines ended by a carriage return alone", "rovenda-recording 1\rtime 12:00:07\rend 5\r",
         "r:1: not a recording: its lines end in a carriage return alone (\\x0d), not in a line "
         "feed"},
        {"lines ended by a carriage return alone, longer than a line",
         "rovenda-recording 1\rtime 12:00:07\r" + std::string(5000, ' ') + "\rend 5\r",
         "r:1: not a recording: its lines end in a carriage return alone (\\x0d), not in a line "
         "feed"},
        // A run is bounded whatever its recording says: no end past 2^32 - 1 reads, and no
        // key, which a recording cut short would run to.
        {"an end past the last read", h + "time 12:00:07\nend 999999999999999999\n",
         "r:3: read 999999999999999999 is past the last a recording may reach (4294967295)"},
        {"a key past the last read", h + "key 4294967296 64\n",
         "r:2: read 4294967296 is past the last a recording may reach (4294967295)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parseRecording(c.text, "r");
            ADD_FAILURE() << "accepted";
        } catch (const RecordingError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }

    // Through the program: a folder, and a file that is not there.
    TempDir dir;
    const auto folder = runRovenda({"--headless", "--replay", dir.path()});
    EXPECT_EQ(folder.status, recordingErrorStatus);
    EXPECT_EQ(folder.err, "rovenda: " + dir.path() + ": is a folder, not a recording\n");
    const auto missing = runRovenda({"--headless", "--replay", dir.file("none")});
    EXPECT_EQ(missing.err,
              "rovenda: " + dir.file("none") + ": cannot be read: No such file or directory\n");
}

// --- replays read keys and times each in their own order ---------------------------------

TEST(ReplayReading, TimesAfterTheKeysAreStillReadFirst) {
    const std::string keysFirst = "rovenda-recording 1\n" + usualStart() +
                                  "key 900 00 4d\nkey 905 73\ntime 12:00:07\nend 3000\n";
    const std::string expected = traceOf(shortGame);
    // Two equal traces would show little if both runs had stopped early, so the trace must contain
    // a launch before it is used for comparison.
    ASSERT_NE(expected.find("\nlaunch 1 "), std::string::npos);
    EXPECT_EQ(traceOf(keysFirst), expected);

    // And from a file, where keys and times are read through one descriptor.
    TempDir dir;
    writeFile(dir.file("in.rec"), keysFirst);
    const auto run = runRovenda({"--headless", "--replay", dir.file("in.rec"), "--trace", "-"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

// Few time readings are kept from the check; past the bound they are read from the file
// as the run asks. Either way a replay gives every reading in order, and the keys at their
// reads, wherever the lines lie.
TEST(ReplayReading, TimesAreGivenInOrderWhetherKeptOrReadAsTheRunGoes) {
    for (const std::size_t times : {std::size_t{3}, Recording::heldTimes + 3}) {
        SCOPED_TRACE(times);
        std::string text = "rovenda-recording 1\n";
        std::vector<std::int32_t> expected;
        for (std::size_t i = 0; i < times; ++i) {
            const int s = static_cast<int>(i % 86400);
            char line[40];
            std::snprintf(line, sizeof line, "time %02d:%02d:%02d\n", s / 3600, s / 60 % 60,
                          s % 60);
            text += line;
            expected.push_back(s * 100);
            if (i % 1000 == 0) text += "key " + std::to_string(i) + " 00 4d\n";
        }
        text += "end " + std::to_string(times + 10) + "\n";
        TempDir dir;
        writeFile(dir.file("in.rec"), text);
        // From a file, and from bytes another part of the program hands over in pieces of
        // its own size, as the page's reader does (every reader made reads from the start).
        const auto shared = std::make_shared<const std::string>(text);
        std::size_t readers = 0;
        struct Pieces final : ByteReader {
            explicit Pieces(std::shared_ptr<const std::string> t) : text(std::move(t)) {}
            std::size_t read(char* into, std::size_t size) override {
                const std::size_t n = std::min({size, std::size_t{1000}, text->size() - at});
                std::copy_n(text->data() + at, n, into);
                at += n;
                return n;
            }
            std::shared_ptr<const std::string> text;
            std::size_t at = 0;
        };
        for (const bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "a file" : "a source");
            const Recording recording = fromFile ? Recording::open(dir.file("in.rec"))
                                                 : Recording::fromSource(
                                                       [&] {
                                                           ++readers;
                                                           return std::make_unique<Pieces>(shared);
                                                       },
                                                       "pieces");
            EXPECT_EQ(recording.times() != nullptr, times <= Recording::heldTimes);

            ReplayScript script(recording);
            Keyboard keyboard;
            std::size_t keys = 0;
            for (std::size_t i = 0; i < times; ++i) {
                script.deliverKeys(i, keyboard);
                const std::string key = keyboard.read();
                if (i % 1000 == 0) {
                    ASSERT_EQ(key, std::string("\0\x4d", 2)) << i;
                    ++keys;
                } else {
                    ASSERT_EQ(key, "") << i;
                }
                ASSERT_EQ(script.timeOfDay(), expected[i]) << i;
            }
            EXPECT_EQ(keys, (times + 999) / 1000);
            EXPECT_THROW(script.timeOfDay(), RecordingExhausted);
            EXPECT_THROW(script.deliverKeys(times + 10, keyboard), ProgramExit);
        }
        // The check, the keys, and the times when there were too many to keep.
        EXPECT_EQ(readers, times <= Recording::heldTimes ? 2u : 3u);
    }
}

}  // namespace
}  // namespace rovenda
