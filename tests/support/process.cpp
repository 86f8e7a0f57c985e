/*
 * Starts programs as child processes and collects what they leave, and gives tests temporary
 * directories and whole-file reads and writes. RunningProcess redirects the child's output into
 * files, and wait polls for its end, then reads those files back into a ProcessResult. runProcess
 * wraps both steps for a caller that just wants the result. captureStderr uses the same kind of
 * unnamed file, but swaps this process's own standard error for a while.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace rovenda::testing {

namespace {

// An unnamed temporary file: gone from the file system as soon as it is made, so
// nothing is left behind whatever happens to the test.
int anonymousFile() {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array.
    char name[] = "/tmp/rovenda-test-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    ::unlink(name);
    return fd;
}

// A file for one of the child's output streams: `path`, or an unnamed one.
int outputFile(const std::string& path) {
    if (path.empty()) return anonymousFile();
    // Opened for reading too, since the parent reads the output back through this same descriptor.
    // The child writes through its dup2 copies, which do not inherit the close-on-exec flag.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot make " + path);
    return fd;
}

// This process's environment with `changes` made to it.
std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        // With no '=' in the change, find gives npos and the whole string is the name. Comparing
        // with the '=' included keeps a change to HOME from also removing HOMEDIR.
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    return env;
}

// Builds the null-terminated array that exec expects. The pointers lead into `strings`, which must
// stay alive and unchanged while they are used.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The child's copies of the descriptor share its file offset, which stands after the last byte
// written; hence the rewind before reading.
std::string readAll(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& args,
                               const ProcessOptions& options) {
    // Files rather than pipes: the child can write any amount to both streams without
    // waiting for the parent to drain them.
    out_ = outputFile(options.outPath);
    err_ = outputFile(options.errPath);

    // Everything the child needs is made before the fork: after it, only calls that are
    // safe in a copy of a threaded process.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> env = changedEnvironment(options.environment);
    std::vector<char*> envp = pointers(env);

    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A child that reads standard input finds its end at once rather than waiting on the
        // terminal.
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        ::dup2(out_, STDOUT_FILENO);
        ::dup2(err_, STDERR_FILENO);
        // dup2 onto itself would keep the close-on-exec flag.
        if (options.passFd == 3)
            ::fcntl(3, F_SETFD, 0);
        else if (options.passFd >= 0)
            ::dup2(options.passFd, 3);
        // Replaces the redirection to out_ made above, so that file gets nothing. A device that
        // cannot be opened ends the child with 126.
        if (!options.outDevice.empty()) {
            const int device = ::open(options.outDevice.c_str(), O_WRONLY);
            if (device < 0) ::_exit(126);
            ::dup2(device, STDOUT_FILENO);
            ::close(device);
        }
        // Comes after the redirections, which would otherwise open standard descriptors again.
        for (const int fd : options.closed) ::close(fd);
        // Each limit is set with soft and hard values equal, and stays in force across the exec.
        if (options.addressSpaceBytes) {
            const rlimit limit{static_cast<rlim_t>(*options.addressSpaceBytes),
                               static_cast<rlim_t>(*options.addressSpaceBytes)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (options.cpuSeconds) {
            const rlimit limit{static_cast<rlim_t>(*options.cpuSeconds),
                               static_cast<rlim_t>(*options.cpuSeconds)};
            ::setrlimit(RLIMIT_CPU, &limit);
        }
        if (options.fileBytes) {
            const rlimit limit{static_cast<rlim_t>(*options.fileBytes),
                               static_cast<rlim_t>(*options.fileBytes)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The group changes first: once the user is no longer root, the process may not change its
        // group.
        if (options.user && (::setgid(*options.user) != 0 || ::setuid(*options.user) != 0))
            ::_exit(126);
        ::execvpe(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
}

// SIGKILL cannot be caught, so the wait that follows is short; it reaps the child so that no
// zombie stays. A process already collected by wait is left alone.
RunningProcess::~RunningProcess() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

// Once the child has been reaped, the system may give its number to another process, so nothing is
// sent after that.
void RunningProcess::signal(int number) const {
    if (pid_ > 0 && !ended_) ::kill(pid_, number);
}

// Hands over the result once: a call after the end was collected gives nothing. The deadline is
// checked after the poll, so even a timeout of 0 looks at the child once.
std::optional<ProcessResult> RunningProcess::wait(std::chrono::milliseconds timeout) {
    if (ended_) return std::nullopt;
    const auto end = std::chrono::steady_clock::now() + timeout;
    int wstatus = 0;
    rusage usage{};
    for (;;) {
        const pid_t r = ::wait4(pid_, &wstatus, WNOHANG, &usage);
        if (r == pid_) break;
        // wait4 gives 0 while the child runs. An interrupted call is tried again until the
        // deadline; another error gives up at once.
        if ((r < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended_ = true;
    ProcessResult result;
    // A child ended by SIGKILL (9) gets status 137, as a shell would report it.
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);
    result.out = readAll(out_);
    result.err = readAll(err_);
    result.maxResidentKiB = usage.ru_maxrss;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return result;
}

// The hour is no limit: when it passes, the loop waits again.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args) {
    RunningProcess process(program, args);
    std::optional<ProcessResult> result;
    while (!(result = process.wait(std::chrono::hours(1)))) {}
    return *result;
}

// Swaps descriptor 2 itself, so text written past stdio, or by a child that inherits it, is caught
// as well.
std::string captureStderr(const std::function<void()>& body) {
    const int file = anonymousFile();
    // Text buffered earlier goes to the real standard error, not into the capture.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    try {
        body();
    } catch (...) {
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(file);
        // Standard error is back in place before the exception travels on; the captured text is
        // dropped.
        throw;
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text = readAll(file);
    ::close(file);
    return text;
}

// mkdtemp fills in the X's within `pattern` itself, which then holds the real path.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rovenda-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, as a destructor must not
    // let an exception out.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

// Builds only the argument list; in.rec has to be written before the program starts.
std::vector<std::string> replayWithAllOutputs(const TempDir& dir) {
    std::vector<std::string> args{"--headless", "--replay", dir.file("in.rec")};
    for (const auto& option : allOutputs) {
        args.push_back(option);
        args.push_back(dir.file(outputName(option)));
    }
    return args;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace rovenda::testing
