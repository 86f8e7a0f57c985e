// The process room's calls of a POSIX system (process/system.h).

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "process/system.h"

namespace rovenda::sys {

namespace {

// Only this function sets `exists`, so a failed stat, whatever its errno, reaches the caller as an
// empty Status.
Status statusFrom(const struct stat& st) {
    Status s;
    s.exists = true;
    s.regular = S_ISREG(st.st_mode);
    s.folder = S_ISDIR(st.st_mode);
    s.characterDevice = S_ISCHR(st.st_mode);
    s.link = S_ISLNK(st.st_mode);
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    // st_size is signed: cast as it is, a size of -1 would become the largest 64-bit number.
    s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    s.names = static_cast<std::uint64_t>(st.st_nlink);
    // Drops the file type and keeps the permission, set-ID and sticky bits, ready for setMode:
    // 0100644 becomes 0644.
    s.mode = static_cast<unsigned>(st.st_mode & 07777);
    s.owner = static_cast<std::uint32_t>(st.st_uid);
    s.group = static_cast<std::uint32_t>(st.st_gid);
    s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}

}  // namespace

unsigned openMissingStandardDescriptors(bool& ok) {
    ok = true;
    unsigned missing = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD only asks for the descriptor's flags. EBADF alone means it is not open; another
        // failure leaves it as it is.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        missing |= 1u << fd;
        // The lowest free number: this one, since those below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            ok = false;
            if (opened >= 0) ::close(opened);
        }
    }
    return missing;
}

Status status(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? statusFrom(st) : Status{};
}

// A link whose target is gone exists here, but not for status(path).
Status linkStatus(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? statusFrom(st) : Status{};
}

Status status(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? statusFrom(st) : Status{};
}

std::optional<std::string> linkTarget(const std::string& path) {
    std::vector<char> target(PATH_MAX);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return std::nullopt;
    // readlink writes no terminating null: the count alone says where the target ends.
    return std::string(target.data(), static_cast<std::size_t>(n));
}

std::optional<std::string> realFolder(const std::string& path) {
    char* folder = ::realpath(path.c_str(), nullptr);
    if (folder == nullptr) return std::nullopt;
    std::string real(folder);
    std::free(folder);
    return real;
}

// Follows links one at a time, since resolving the path in one go would pass through the
// descriptor's entry to the file behind it and lose the number. /dev/stdout, a link to
// /proc/self/fd/1, gives 1 on the second round. Whether that descriptor is open is not checked.
std::optional<int> ownDescriptor(const std::string& start) {
    // Decided by the spelling alone: a file really called "-" has to be given as "./-".
    if (start == "-") return standardOutput;
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    std::string path = start;
    // The bound ends a circle of links, which would otherwise be followed for ever.
    for (int hops = 0; hops < 40; ++hops) {
        for (const std::string& prefix :
             {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own}) {
            if (path.rfind(prefix, 0) != 0) continue;
            const std::string number = path.substr(prefix.size());
            int fd = 0;
            const auto [end, error] =
                std::from_chars(number.data(), number.data() + number.size(), fd);
            // The number must be all that is left: "3x", "1/a" and an empty rest are refused, and
            // the path is then tried as a link.
            if (error == std::errc() && !number.empty() && end == number.data() + number.size())
                return fd;
        }
        // /dev/stdout and the like are links into those folders.
        const std::optional<std::string> to = linkTarget(path);
        if (!to || to->empty()) return std::nullopt;
        if (to->front() == '/') {
            path = *to;
        } else {
            // A relative target counts from the folder of its link: /dev/x pointing to "fd/1"
            // becomes /dev/fd/1.
            const auto slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + *to;
        }
    }
    return std::nullopt;
}

int processId() { return static_cast<int>(::getpid()); }

// The effective user, not the real one, decides which files the program may write.
bool privileged() { return ::geteuid() == 0; }

bool isSeparator(char c) { return c == '/'; }

bool absolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

// "/a" gives "/", "a/b" gives "a", and "a/b/" gives "a/b", for which nameOf returns an empty name.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string comparableName(const std::string& name) { return name; }

std::optional<std::string> systemFolder(UserFolder) { return std::nullopt; }

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // A TMPDIR set to nothing counts as unset.
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

bool setEnvironment(const char* name, const char* value, bool replace) {
    return ::setenv(name, value, replace ? 1 : 0) == 0;
}

std::tm localTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    return local;
}

Now now() {
    std::timespec t{};
    std::timespec_get(&t, TIME_UTC);
    return Now{t.tv_sec, t.tv_nsec};
}

int openToRead(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// O_NONBLOCK stays on the descriptor after the open: a read from a pipe that is empty but has a
// writer fails with EAGAIN instead of waiting.
int openToReadNow(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int openToWrite(const std::string& path, bool create) {
    // With `create` an existing file loses its content at the open itself, before anything is
    // written; without it a missing file is an error.
    const int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
    int fd;
    while ((fd = ::open(path.c_str(), flags, 0666)) < 0 && errno == EINTR) {}
    return fd;
}

// O_EXCL counts a symbolic link at `path` as existing, even a dangling one, so no file is made
// through a link.
int createNew(const std::string& path) {
    int fd;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) < 0 &&
           errno == EINTR) {}
    return fd;
}

int openNullDevice() { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }

// A plain dup would leave the copy open in programs started. The copy shares its file position
// with `fd`.
int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// dup2 clears close-on-exec on `onto`, so programs started inherit it; when both numbers are equal
// it changes nothing.
bool duplicateOnto(int fd, int onto) {
    int n;
    while ((n = ::dup2(fd, onto)) < 0 && errno == EINTR) {}
    return n >= 0;
}

int unnamedFileIn(const std::string& folder, bool readable) {
#ifdef O_TMPFILE
    // O_EXCL is left out on purpose: with it nameUnnamed could not give the file a name. The
    // write-only file gets an ordinary file's permissions less the umask, the readable one is
    // private.
    const int fd = ::open(folder.c_str(), O_TMPFILE | (readable ? O_RDWR : O_WRONLY) | O_CLOEXEC,
                          readable ? 0600 : 0666);
    // Older kernels and some file systems refuse the flag in ways of their own.
    if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
    return fd;
#else
    (void)folder;
    (void)readable;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// mkostemp writes the name it took into the string's own buffer, which is how the caller learns
// it.
int namedTemporaryFile(std::string& pattern) { return ::mkostemp(pattern.data(), O_CLOEXEC); }

bool nameUnnamed(int fd, const std::string& name) {
    // The entry in /proc is a link to the open file; AT_SYMLINK_FOLLOW makes linkat name that file
    // and not the entry.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Other errors are final, EEXIST among them. A missing target folder gives ENOENT too, and
    // then fails again below.
    if (errno != ENOENT) return false;
    // Without /proc only a privileged program can name the file by its descriptor.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Both names must be on one file system. A symbolic link at `to` is itself replaced, not its
// target, so a caller that wants the target resolves it first.
bool replace(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeName(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool makeOrdinary(int fd) {
    // The mask can only be read by setting it, so it is put straight back. A mask of 022 gives
    // 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask) == 0;
}

bool setMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }

// The descriptor's position stays where it was: a write that follows without a seek to 0 would
// leave a gap of zero bytes.
bool truncate(int fd) { return ::ftruncate(fd, 0) == 0; }

bool truncateTo(int fd, std::uint64_t size) {
    int r;
    while ((r = ::ftruncate(fd, static_cast<off_t>(size))) != 0 && errno == EINTR) {}
    return r == 0;
}

bool reserve(int fd, std::uint64_t size) {
    // The system refuses a length of 0 with EINVAL, which would be reported below as a file system
    // that cannot reserve.
    if (size == 0) return true;
#ifdef __linux__
    int r;
    while ((r = ::fallocate(fd, 0, 0, static_cast<off_t>(size))) != 0 && errno == EINTR) {}
#else
    const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    // posix_fallocate returns its error and does not set errno.
    if (r != 0) errno = r;
#endif
    if (r == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == EBADF) errno = EOPNOTSUPP;
    return false;
}

// `unchanged` becomes the -1 that fchown takes as "leave it". A change of owner can clear the
// set-ID bits, so setMode belongs after it.
bool setOwner(int fd, std::uint32_t owner, std::uint32_t group) {
    return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

bool setOwner(const std::string& path, std::uint32_t owner, std::uint32_t group) {
    return ::lchown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

// The lock belongs to the open file, not to the number: duplicates share it, and it ends when the
// last of them closes.
bool holdLock(int fd) {
    int r;
    while ((r = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {}
    return r == 0;
}

// Tries for the exclusive lock, which even a shared one from holdLock prevents, and drops it at
// once by closing. The fresh open makes this process's own locks count as well. The answer holds
// only for that moment.
bool lockedElsewhere(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int r;
    while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    const bool held = r != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Not repeated on EINTR: Linux has released the number by then, and a second close could hit a
// file another thread just opened.
bool close(int fd) { return ::close(fd) == 0; }

bool syncData(int fd) { return ::fdatasync(fd) == 0; }

std::optional<long long> lockFolder(const std::string& folder, bool& busy) {
    busy = false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    // EINTR: tried again by the caller, as a lock held.
    busy = errno == EWOULDBLOCK || errno == EINTR;
    ::close(fd);
    return std::nullopt;
}

// The holder is the folder's descriptor, and closing it releases the lock. Call it once for each
// lock, as the number may be reused afterwards.
void unlockFolder(long long holder) { ::close(static_cast<int>(holder)); }

long long readSome(int fd, char* into, std::size_t size) {
    ssize_t n;
    while ((n = ::read(fd, into, size)) < 0 && errno == EINTR) {}
    return n;
}

long long readAt(int fd, char* into, std::size_t size, std::uint64_t at) {
    ssize_t n;
    while ((n = ::pread(fd, into, size, static_cast<off_t>(at))) < 0 && errno == EINTR) {}
    return n;
}

long long writeSome(int fd, const char* data, std::size_t size) {
    ssize_t n;
    while ((n = ::write(fd, data, size)) < 0 && errno == EINTR) {}
    // A write that takes nothing and reports no error would keep a caller's loop going for ever,
    // so it is turned into a full disk.
    if (n == 0 && size > 0) {
        errno = ENOSPC;
        return -1;
    }
    return n;
}

// After a failure part of the data may already be written, and how much is not told. If 4 of 10
// bytes are taken, the next round writes the other 6.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool openMemoryStream(MemoryStream& stream) {
    // The stream keeps the addresses of `data` and `size` and updates them on a flush, so the
    // MemoryStream must stay in place while it is open.
    stream.file = ::open_memstream(&stream.data, &stream.size);
    return stream.file != nullptr;
}

std::string memoryStreamText(MemoryStream& stream) {
    // Until this flush `data` and `size` may lag behind what was written.
    std::fflush(stream.file);
    return std::string(stream.data, stream.size);
}

void closeMemoryStream(MemoryStream& stream) {
    // Closed before the buffer is freed, because fclose still flushes into it. The reset below
    // makes a second call do nothing.
    if (stream.file != nullptr) std::fclose(stream.file);
    std::free(stream.data);
    stream = MemoryStream{};
}

bool writeAllAt(int fd, const char* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Once made, the stream owns `fd` and fclose closes it; on nullptr the caller still has to. Unlike
// fopen, fdopen with "w" does not empty the file.
std::FILE* stream(int fd, bool readable) { return ::fdopen(fd, readable ? "w+b" : "wb"); }

int descriptorOf(std::FILE* file) { return ::fileno(file); }

void catchEndRequests(void (*handler)(int signal)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns, so that nothing waits past a request.
    action.sa_flags = 0;
    static constexpr int stops[] = {SIGHUP, SIGINT, SIGTERM};
    // The mask is complete before the first handler is installed, so none of the three signals can
    // interrupt the handling of another.
    for (const int signal : stops) sigaddset(&action.sa_mask, signal);
    for (const int signal : stops) ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void failWritesPastTheSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

// On failure both ends keep their values, so stopSignalWakeFd goes on returning -1.
bool wakePipe(int& readEnd, int& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
}

int waitToRead(int first, int second, std::chrono::nanoseconds left) {
    pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    // A negative descriptor is left out by poll.
#ifdef __EMSCRIPTEN__
    const int ready = ::poll(
        fds, 2, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
#else
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    // 2.5 seconds become 2 s and 500'000'000 ns. A negative `left` is refused by ppoll and ends as
    // -1.
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>((left - seconds).count())};
    const int ready = ::ppoll(fds, 2, &timeout, nullptr);
#endif
    if (ready < 0) return errno == EINTR ? 0 : -1;
    // Any event counts, a hangup or an error included: the read that follows then meets the end or
    // the error.
    return (fds[0].revents != 0 ? 1 : 0) | (fds[1].revents != 0 ? 2 : 0);
}

#ifdef __EMSCRIPTEN__
// WebAssembly's stack is a fixed part of its memory, never grown, and faults no one:
// nothing to catch.
void catchFaults(void (*)(int)) {}
void letGoOfFaults() {}
#else
namespace {
// The fault's own stack, in the program's image: mapped before the program starts, so it
// is there when the address space is spent.
alignas(16) char faultStack[64 * 1024];
// What catchFaults found and letGoOfFaults puts back. There is room for one state only, so the
// calls must come in pairs, not nested.
struct sigaction faultsBefore {};
stack_t faultStackBefore{};
}  // namespace

// The handler must not return, or the faulting instruction would run again and fault again. The
// alternate stack serves the calling thread only.
void catchFaults(void (*handler)(int signal)) {
    stack_t own{};
    own.ss_sp = faultStack;
    own.ss_size = sizeof faultStack;
    ::sigaltstack(&own, &faultStackBefore);
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Without SA_ONSTACK the handler would need room on the very stack that could not grow.
    action.sa_flags = SA_ONSTACK;
    ::sigaction(SIGSEGV, &action, &faultsBefore);
}

void letGoOfFaults() {
    ::sigaction(SIGSEGV, &faultsBefore, nullptr);
    ::sigaltstack(&faultStackBefore, nullptr);
}
#endif

#ifdef __EMSCRIPTEN__
// The page's module is one file: it loads no other.
void* loadModule(const std::string&, std::string& error) {
    error = "this build loads no modules";
    return nullptr;
}

void* symbol(void*, const char*) { return nullptr; }
#else
void* loadModule(const std::string& path, std::string& error) {
    // Every symbol resolved now, so that a module that does not fit fails here, with its
    // reason, rather than at its first call; its symbols kept to itself.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // The text belongs to the library and a later call may replace it, so it is copied at
        // once.
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "cannot be loaded";
    }
    return module;
}

void* symbol(void* module, const char* name) { return ::dlsym(module, name); }
#endif

bool armSha2Instructions() {
#if defined(__aarch64__) && defined(__linux__)
    return (::getauxval(AT_HWCAP) & HWCAP_SHA2) != 0;
#else
    return false;
#endif
}

std::optional<std::string> programFile() {
    std::vector<char> path(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return std::nullopt;
        // readlink cuts a long path without saying so. A result that fills the buffer may be cut,
        // so it is read again with twice the room.
        if (static_cast<std::size_t>(n) < path.size())
            return std::string(path.data(), static_cast<std::size_t>(n));
        path.resize(path.size() * 2);
    }
}

void writeFromHandler(int fd, const char* data, std::size_t size) {
    // The handler may interrupt code between a failed call and its look at errno.
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(fd, data, size);
    errno = saved;
}

// Runs no destructors or exit handlers and flushes no streams, which a signal handler could not do
// safely: bytes still buffered are lost.
void endAtOnce(int status) { ::_exit(status); }

}  // namespace rovenda::sys
