#include "process/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace rovenda {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links ends at, whether or not anything is there (or the
// path `hops` links on).
std::string followLinks(std::string path, int hops = 40) {
    for (; hops > 0; --hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(PATH_MAX);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0) return path;
        const std::string to(target.data(), static_cast<std::size_t>(n));
        if (to.front() == '/') {
            path = to;
        } else {
            path = folderOf(path);
            path += '/';
            path += to;
        }
    }
    return path;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Gives the unnamed file `fd` the name `name`, which must not exist yet.
bool linkUnnamed(int fd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT) return false;
    // Without /proc only a privileged program can name the file by its descriptor.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool sameFileAs(int fd, const std::string& path) {
    struct stat named {
    }, open{};
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

FileIdentity identifyFile(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    const bool found =
        path == "-" ? ::fstat(STDOUT_FILENO, &st) == 0 : ::stat(path.c_str(), &st) == 0;
    if (found) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.characterDevice = S_ISCHR(st.st_mode);
        return id;
    }
    const std::string final = followLinks(path);
    if (char* folder = ::realpath(folderOf(final).c_str(), nullptr)) {
        id.path = std::string(folder) + "/" + nameOf(final);
        std::free(folder);
    } else {
        id.path = final;
    }
    return id;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.path == b.path;
}

namespace {

// The descriptor a path names when it is one of the program's own (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, perhaps behind links of its own): "-" is descriptor 1.
std::optional<int> descriptorNamed(std::string path) {
    if (path == "-") return STDOUT_FILENO;
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (int hops = 0; hops < 40; ++hops) {
        for (const std::string& prefix :
             {std::string("/dev/fd/"), std::string("/proc/self/fd/"), own}) {
            if (path.rfind(prefix, 0) != 0) continue;
            const std::string number = path.substr(prefix.size());
            int fd = 0;
            const auto [end, error] =
                std::from_chars(number.data(), number.data() + number.size(), fd);
            if (error == std::errc() && !number.empty() && end == number.data() + number.size())
                return fd;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
        const std::string next = followLinks(path, 1);
        if (next == path) return std::nullopt;
        path = next;
    }
    return std::nullopt;
}

}  // namespace

bool OutputFile::writesDirectly(const std::string& path) {
    struct stat st {};
    return descriptorNamed(path) ||
           (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

bool OutputFile::open(const std::string& path, bool live, std::string& error) {
    discard();
    path_ = path;
    auto failed = [&](int code) {
        error = path + ": cannot be written: " + std::strerror(code);
        discard();
        return false;
    };
    int fd = -1;
    struct stat st {};
    if (const std::optional<int> own = descriptorNamed(path)) {
        // What the caller opened for the program: written there as it stands.
        mode_ = Mode::direct;
        fd = ::fcntl(*own, F_DUPFD_CLOEXEC, 0);
    } else if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder would only fail at the rename, after the run: refuse it at once.
        return failed(EISDIR);
    } else if (writesDirectly(path)) {
        mode_ = Mode::direct;
        while ((fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0 && errno == EINTR) {}
    } else if (live) {
        mode_ = Mode::direct;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
        target_ = followLinks(path);
        mode_ = Mode::replace;
#ifdef O_TMPFILE
        fd = ::open(folderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
        errno = EOPNOTSUPP;
#endif
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            // A file system without unnamed files: a named one, removed at every end.
            mode_ = Mode::named;
            std::string pattern = target_ + ".XXXXXX";
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0) temp_ = pattern;
        }
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            // The folder is closed to us but the file may still be open for writing.
            const int code = errno;
            targetFd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
            if (targetFd_ < 0) return failed(code);
            mode_ = Mode::inPlace;
            fd = unnamedTemporaryFile();
        }
    }
    if (fd < 0) return failed(errno);
    const char* how = mode_ == Mode::inPlace ? "w+b" : "wb";
    file_ = ::fdopen(fd, how);
    if (file_ == nullptr) {
        const int code = errno;
        ::close(fd);
        return failed(code);
    }
    return true;
}

bool OutputFile::prepare(std::string& error) {
    if (file_ == nullptr) return true;
    auto failed = [&](const std::string& why) {
        error = path_ + ": cannot be written: " + why;
        return false;
    };
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) return failed(std::strerror(errno));
    const int fd = ::fileno(file_);
    switch (mode_) {
    case Mode::direct: return true;
    case Mode::replace:
        // Named beside the target first, so that a failure leaves the target alone.
        for (unsigned attempt = 0;; ++attempt) {
            temp_ = target_ + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt);
            if (linkUnnamed(fd, temp_)) return true;
            if (errno != EEXIST || attempt > 100) {
                const int code = errno;
                temp_.clear();
                return failed(std::strerror(code));
            }
        }
    case Mode::named: {
        if (!sameFileAs(fd, temp_)) return failed("its temporary file " + temp_ + " was removed");
        // mkostemp makes the file private; an output is an ordinary file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        return true;
    }
    case Mode::inPlace: {
        if (::ftruncate(targetFd_, 0) != 0) return failed(std::strerror(errno));
        std::vector<char> buffer(64 * 1024);
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failed(std::strerror(errno));
            if (n == 0) break;
            if (!writeAll(targetFd_, buffer.data(), static_cast<std::size_t>(n)))
                return failed(std::strerror(errno));
            at += n;
        }
        return true;
    }
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (file_ == nullptr) return true;
    if ((mode_ == Mode::replace || mode_ == Mode::named) && !temp_.empty()) {
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
            error = path_ + ": cannot be written: " + std::strerror(errno);
            discard();
            return false;
        }
        temp_.clear();
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (targetFd_ >= 0 && ::close(targetFd_) != 0 && closed) {
        error = path_ + ": cannot be written: " + std::strerror(errno);
        targetFd_ = -1;
        return false;
    }
    targetFd_ = -1;
    if (!closed) error = path_ + ": cannot be written: " + std::strerror(errno);
    return closed;
}

void OutputFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (targetFd_ >= 0) {
        ::close(targetFd_);
        targetFd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool commitTogether(std::span<OutputFile* const> outputs, std::string& error) {
    auto discardAll = [&] {
        for (OutputFile* o : outputs) o->discard();
        return false;
    };
    // What can fail comes first: every file flushed and named beside its target, then
    // the copies into files whose folder is closed (which change their target), and only
    // then the renames, which take the names at once.
    for (OutputFile* o : outputs)
        if (!o->copiesIn() && !o->prepare(error)) return discardAll();
    for (OutputFile* o : outputs)
        if (o->copiesIn() && !o->prepare(error)) return discardAll();
    bool all = true;
    for (OutputFile* o : outputs) {
        std::string failure;
        if (!o->commit(failure) && all) {
            error = failure;
            all = false;
        }
    }
    return all;
}

int unnamedTemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
#ifdef O_TMPFILE
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string pattern = std::string(folder) + "/rovenda-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0) ::unlink(pattern.c_str());
    return named;
}

}  // namespace rovenda
