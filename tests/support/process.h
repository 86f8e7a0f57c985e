#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rovenda::testing {

// What a child process left: its exit status (128 + signal when a signal ended it),
// everything it wrote to standard output and standard error, and what it used.
struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
    long maxResidentKiB = 0;
    double cpuSeconds = 0;
};

// How a child is started.
struct ProcessOptions {
    std::optional<uid_t> user;       // runs as this user and its group (the test is root)
    std::optional<long> cpuSeconds;  // a limit of processor time, for a run that might not end
    std::optional<long> fileBytes;   // the largest file it may write
    // Changes to this process's environment: "NAME=VALUE" sets a variable, "NAME" alone
    // removes it.
    std::vector<std::string> environment;
    // Files that take its standard output and error (kept after it ends); by default
    // unnamed files that only the result holds.
    std::string outPath;
    std::string errPath;
    int passFd = -1;  // a descriptor the child gets as its descriptor 3
    // A device that takes its standard output in place of outPath ("/dev/full"); then the
    // result's `out` stays empty.
    std::string outDevice;
    std::vector<int> closed;                // standard descriptors it starts without
    std::optional<long> addressSpaceBytes;  // the most memory it may map
};

// A child process started at once; killed, if still running, when it goes. A program
// named without a slash is looked up on the PATH; one that cannot be run ends with 127.
class RunningProcess {
public:
    RunningProcess(const std::string& program, const std::vector<std::string>& args,
                   const ProcessOptions& options = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // Its end, or nothing when it still runs after `timeout`.
    std::optional<ProcessResult> wait(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool ended_ = false;
};

// Runs `program` with `args` (not including argv[0]) and waits for it to end.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args);

// The exit status of a wait's result, or nothing when the process still ran.
inline std::optional<int> statusOf(const std::optional<ProcessResult>& result) {
    if (!result) return std::nullopt;
    return result->status;
}

#ifdef ROVENDA_BINARY
// The program under test, run as a command.
inline ProcessResult runRovenda(const std::vector<std::string>& args) {
    return runProcess(ROVENDA_BINARY, args);
}
#endif

// Runs `body` with this process's standard error going to a string, and returns it.
std::string captureStderr(const std::function<void()>& body);

// A fresh directory of its own, removed with everything in it at the end of its scope,
// so that tests running side by side never meet in the file system.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names of the entries in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// The options of every output a run can write.
inline const std::vector<std::string> allOutputs = {"--record", "--trace", "--sound-log",
                                                    "--screenshot", "--screen-text"};

// The file name replayWithAllOutputs gives an output: "--trace" writes trace.out.
inline std::string outputName(const std::string& option) { return option.substr(2) + ".out"; }

// The arguments of a headless replay of `dir`/in.rec asking for every output, each
// written into `dir` under its outputName.
std::vector<std::string> replayWithAllOutputs(const TempDir& dir);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace rovenda::testing
