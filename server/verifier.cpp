/*
 * Replays a submitted recording in a separate process and turns what that process reports into a
 * `Verdict`. `verify` takes a slot under the mutex, waiting its turn if need be; `run` then puts
 * the recording in a memory file, forks, executes the program with resource limits, and reads its
 * output through a pipe. In that process `verifyChildMain` performs the replay and prints one JSON
 * object. Its keys and exit statuses are the contract with `run`, so both sides must change
 * together. A verdict starts as `failed` and becomes anything else only where a branch says so.
 */
#include "server/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <nlohmann/json.hpp>

#include "app/verify.h"
#include "formats/recording.h"

namespace rovenda::server {

namespace {

using Clock = std::chrono::steady_clock;

// The most the child may print: one line of a verdict.
constexpr std::size_t maxVerdictBytes = 64 * 1024;
// A child that runs out of memory says so by this status.
constexpr int outOfMemoryStatus = 3;

// Owns one file descriptor, with -1 standing for none, so each early return in `run` closes what
// was opened. Copying is barred because two owners would close the same number twice, perhaps
// after it had been reused.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes ahead of the destructor; the -1 keeps the destructor from closing the number again.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The recording as an unnamed file in memory, sealed, for the child's standard input: a
// regular file, so the replay reads it in place and writes nothing.
int memoryFileOf(const std::string& bytes) {
    // Without MFD_ALLOW_SEALING the seals added below would be refused. The caller owns the
    // descriptor returned, and -1 means failure.
    const int fd = ::memfd_create("recording", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    std::size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from `done`. A result of 0
    // counts as failure, since repeating it might never end.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// Rounded down to whole milliseconds and never negative, because `poll` takes a negative timeout
// as waiting forever. A deadline already past gives 0, which makes `poll` return at once.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A limit as short text for a reason: 20 gives "20" and 2.5 gives "2.5", where `std::to_string`
// would give "20.000000".
std::string describe(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

}  // namespace

Verifier::Verifier(std::string program, VerifyLimits limits)
    : program_(std::move(program)), limits_(limits) {}

// Locks because other threads change the count. Calling this and then `waiting` gives two separate
// moments, not one consistent snapshot.
int Verifier::running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

int Verifier::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_;
}

// Blocks the calling thread until the replay is over, or returns `busy` at once. With the default
// limits, 2 replays run and 32 callers wait, so one more simultaneous call is turned away.
Verdict Verifier::verify(const std::string& recording) {
    {
        std::unique_lock lock(mutex_);
        if (running_ >= limits_.running) {
            if (waiting_ >= limits_.waiting) {
                Verdict busy;
                busy.outcome = Verdict::Outcome::busy;
                busy.reason = "the verification queue is full; try again shortly";
                return busy;
            }
            ++waiting_;
            // The wait gives up the mutex while it sleeps and tests the condition again on waking,
            // as a newcomer may have taken the freed slot first. Callers are therefore not served
            // strictly in order of arrival.
            freed_.wait(lock, [&] { return running_ < limits_.running; });
            --waiting_;
        }
        ++running_;
    }
    // Gives the slot back on every way out of the function, an exception included. It is made only
    // after `running_` was raised, so the `busy` return above leaves the count alone.
    struct Release {
        Verifier& v;
        ~Release() {
            {
                const std::lock_guard lock(v.mutex_);
                --v.running_;
            }
            v.freed_.notify_one();
        }
    } release{*this};
    // The clock starts once the slot is held, so `seconds` leaves out the time spent in the queue.
    const auto start = Clock::now();
    Verdict verdict = run(recording);
    verdict.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return verdict;
}

// Changes no member, so several threads can be in here at once without the mutex.
Verdict Verifier::run(const std::string& recording) const {
    Verdict verdict;
    const Descriptor input(memoryFileOf(recording));
    int pipeEnds[2];
    if (input.get() < 0 || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        verdict.reason = "the verification cannot start (no memory file or pipe)";
        return verdict;
    }
    const Descriptor readEnd(pipeEnds[0]);
    Descriptor writeEnd(pipeEnds[1]);
    const Descriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));

    // Everything the child needs is made before fork: after it, in a process of many
    // threads, only calls that allocate nothing and take no lock may come.
    const std::string flag = "--verify-child";
    char* const argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>(flag.c_str()),
                          nullptr};
    // The processor limit counts whole seconds, so a fraction is rounded up: 2.5 gives a soft
    // limit of 3, which sends SIGXCPU, and a hard limit of 4, which sends SIGKILL.
    const auto seconds = static_cast<rlim_t>(std::ceil(limits_.cpuSeconds));
    const rlimit cpu{seconds, seconds + 1};
    const rlimit memory{limits_.memoryBytes, limits_.memoryBytes};
    const rlimit noFiles{0, 0};
    const rlimit fewDescriptors{8, 8};
    const rlimit noCore{0, 0};
    sigset_t noSignalsBlocked;
    sigemptyset(&noSignalsBlocked);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;

    const pid_t pid = ::fork();
    if (pid < 0) {
        verdict.reason = "the verification cannot start (no process)";
        return verdict;
    }
    if (pid == 0) {
        ::dup2(input.get(), 0);
        ::dup2(writeEnd.get(), 1);
        ::dup2(devNull.get() >= 0 ? devNull.get() : writeEnd.get(), 2);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        // The server's blocked and ignored signals are not the replay's.
        ::sigaction(SIGPIPE, &defaultAction, nullptr);
        ::sigprocmask(SIG_SETMASK, &noSignalsBlocked, nullptr);
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setrlimit(RLIMIT_AS, &memory);
        ::setrlimit(RLIMIT_FSIZE, &noFiles);
        ::setrlimit(RLIMIT_NOFILE, &fewDescriptors);
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    // The parent must drop its copy of the write end, or the read below would never see the end of
    // the output.
    writeEnd.reset();

    // One deadline covers both reading the output and waiting for the exit, so the two together
    // share `wallSeconds`.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limits_.wallSeconds));
    std::string out;
    bool timedOut = false;
    for (;;) {
        pollfd p{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        // Keeps a child that prints without end from filling the server's memory; `out` can pass
        // the cap by less than one buffer.
        if (out.size() > maxVerdictBytes) break;
    }
    // The child has closed its output or run out of time; it may still not end, so its
    // end is waited for only until the deadline too.
    const Descriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!timedOut && pidfd.get() >= 0) {
        // A pidfd turns readable when its process ends, which allows a wait with a timeout;
        // `waitpid` has none.
        pollfd p{pidfd.get(), POLLIN, 0};
        while (::poll(&p, 1, millisecondsUntil(deadline)) < 0 && errno == EINTR) {}
        if ((p.revents & POLLIN) == 0) timedOut = true;
    }
    // The child has not been reaped yet, so its pid cannot have passed to another process.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}

    // Tested before the status, because the SIGKILL sent above would otherwise be reported as the
    // processor limit.
    if (timedOut) {
        verdict.outcome = Verdict::Outcome::tooCostly;
        verdict.reason =
            "the replay took longer than " + describe(limits_.wallSeconds) + " s and was ended";
        return verdict;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGXCPU || sig == SIGKILL) {
            verdict.outcome = Verdict::Outcome::tooCostly;
            verdict.reason = "the replay took more than " + describe(limits_.cpuSeconds) +
                             " s of processor time and was ended";
        } else {
            verdict.reason = "the replay ended abnormally (signal " + std::to_string(sig) + ")";
        }
        return verdict;
    }
    const int code = WEXITSTATUS(status);
    // Tested before the output is parsed, since a child that ends this way need not have printed a
    // verdict.
    if (code == outOfMemoryStatus) {
        verdict.outcome = Verdict::Outcome::tooCostly;
        verdict.reason = "the replay needed more than " +
                         std::to_string(limits_.memoryBytes >> 20) + " MiB of memory and was ended";
        return verdict;
    }
    // With exceptions turned off, bad or empty text gives a discarded value. Status 127, from a
    // failed `execve`, is refused here as well.
    const nlohmann::json line = nlohmann::json::parse(out, nullptr, false);
    if (line.is_discarded() || !line.is_object() || (code != 0 && code != 1)) {
        verdict.reason =
            "the verification gave no verdict (exit status " + std::to_string(code) + ")";
        return verdict;
    }
    // `at` throws on a missing key and `get` on a wrong type. The outcome is set last, and the
    // handler starts again from an empty verdict, so no half-filled one is returned.
    try {
        if (!line.at("ok").get<bool>()) {
            verdict.outcome = Verdict::Outcome::refused;
            verdict.reason = line.at("reason").get<std::string>();
            return verdict;
        }
        verdict.sha256 = line.at("sha256").get<std::string>();
        verdict.games = line.at("games").get<int>();
        verdict.skill = line.at("skill").get<std::string>();
        verdict.skillValue = line.at("skillValue").get<double>();
        verdict.score = line.at("score").get<std::int64_t>();
        verdict.won = line.at("won").get<bool>();
        verdict.balls = line.at("balls").get<int>();
        verdict.reads = line.at("reads").get<std::int64_t>();
        verdict.centiseconds = line.at("centiseconds").get<std::int64_t>();
        verdict.screen = line.at("screen").get<std::string>();
        verdict.firstTime = line.at("firstTime").get<std::string>();
        verdict.oneTime = line.at("oneTime").get<bool>();
        verdict.outcome = Verdict::Outcome::verified;
    } catch (const nlohmann::json::exception&) {
        verdict = Verdict{};
        verdict.reason = "the verification's verdict is incomplete";
    }
    return verdict;
}

namespace {

std::string timeText(std::int32_t hundredths) {
    const int s = hundredths / 100;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return text;
}

int childMain() {
    const std::string path = "/dev/stdin";
    VerifiedGame game;
    std::string error;
    nlohmann::json line;
    if (!verifyRecording(path, game, error)) {
        line = {{"ok", false}, {"reason", error}};
        std::printf("%s\n", line.dump(-1, ' ', true).c_str());
        return 1;
    }
    // The time texts of the run, for a claim of a day's challenge.
    std::string first;
    // Stays true when the run has no time reading or just one; with none, `first` stays empty.
    bool one = true;
    const Recording recording = Recording::open(path);
    RecordingParser items = recording.items();
    RecordingItem item;
    while (items.next(item)) {
        if (item.kind != RecordingItem::Kind::time) continue;
        const std::string text = timeText(item.time);
        if (first.empty())
            first = text;
        else if (text != first)
            one = false;
    }
    // A run without a counted game reports "-" and 0. Otherwise the number is parsed back from the
    // skill's text, so the two fields agree: "7.5" gives 7.5.
    const bool none = game.games == 0;
    line = {{"ok", true},
            {"sha256", game.recordingDigest},
            {"games", game.games},
            {"skill", none ? "-" : skillText(game.bestSkill)},
            {"skillValue", none ? 0.0 : std::strtod(skillText(game.bestSkill).c_str(), nullptr)},
            {"score", static_cast<std::int64_t>(game.bestScore)},
            {"won", game.bestWon},
            {"balls", game.bestBalls},
            {"reads", game.reads},
            {"centiseconds", static_cast<std::int64_t>(std::llround(game.seconds * 100))},
            {"screen", game.screenDigest},
            {"firstTime", first},
            {"oneTime", one}};
    // Without indentation the JSON stays on one line, and non-ASCII characters are escaped.
    std::printf("%s\n", line.dump(-1, ' ', true).c_str());
    return 0;
}

}  // namespace

// `std::bad_alloc` must be caught first, as it is itself a `std::exception` and would otherwise be
// reported as a refused recording instead of a costly one.
int verifyChildMain() {
    try {
        return childMain();
    } catch (const std::bad_alloc&) {
        return outOfMemoryStatus;
    } catch (const std::exception& e) {
        std::printf("{\"ok\": false, \"reason\": \"the replay failed\"}\n");
        return 1;
    }
}

}  // namespace rovenda::server
