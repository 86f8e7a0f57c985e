#include "process/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "process/start.h"
#include "process/system.h"

namespace rovenda {

namespace {

using sys::folderOf;
using sys::nameOf;

// The path a chain of symbolic links ends at, whether or not anything is there.
std::string followLinks(std::string path) {
    for (int hops = 40; hops > 0; --hops) {
        if (!sys::linkStatus(path).link) return path;
        const std::optional<std::string> to = sys::linkTarget(path);
        if (!to || to->empty()) return path;
        if (sys::absolutePath(*to)) {
            path = *to;
        } else {
            path = folderOf(path);
            path += '/';
            path += *to;
        }
    }
    return path;
}

bool sameFileAs(int fd, const std::string& path) {
    const sys::Status named = sys::status(path);
    const sys::Status open = sys::status(fd);
    return named.exists && open.exists && named.device == open.device && named.inode == open.inode;
}

}  // namespace

FileIdentity identifyFile(const std::string& path) {
    FileIdentity id;
    const sys::Status st = path == "-" ? sys::status(sys::standardOutput) : sys::status(path);
    if (st.exists) {
        id.exists = true;
        id.device = st.device;
        id.inode = st.inode;
        id.characterDevice = st.characterDevice;
        return id;
    }
    const std::string final = followLinks(path);
    if (const std::optional<std::string> folder = sys::realFolder(folderOf(final))) {
        id.path = *folder + "/" + sys::comparableName(nameOf(final));
    } else {
        id.path = final;
    }
    return id;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.exists != b.exists) return false;
    return a.exists ? a.device == b.device && a.inode == b.inode : a.path == b.path;
}

bool OutputFile::writesDirectly(const std::string& path) {
    if (sys::ownDescriptor(path)) return true;
    const sys::Status st = sys::status(path);
    return st.exists && !st.regular && !st.folder;
}

bool OutputFile::canMakeLive(const std::string& path, std::string& error) {
    auto failed = [&](int code) {
        error = path + ": cannot be written: " + std::strerror(code);
        return false;
    };
    if (sys::ownDescriptor(path) || writesDirectly(path)) return true;  // open says
    const sys::Status st = sys::status(path);
    if (st.folder) return failed(EISDIR);
    int fd = -1;
    if (st.exists) {
        fd = sys::openToWrite(path, false);  // as it is: nothing truncated
    } else {
        // An unnamed file in its folder, gone at once, is what making it takes; where the
        // file system has none, a named one, removed at once.
        const std::string final = followLinks(path);
        if (sys::linkStatus(final).link) return failed(ELOOP);
        const std::string folder = folderOf(final);
        fd = sys::unnamedFileIn(folder, false);
        if (fd < 0 && errno == EOPNOTSUPP) {
            std::string pattern = folder + "/.rovenda-XXXXXX";
            fd = sys::namedTemporaryFile(pattern);
            if (fd >= 0) sys::removeName(pattern);
        }
    }
    if (fd < 0) return failed(errno);
    sys::close(fd);
    return true;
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
    if (const std::optional<int> own = sys::ownDescriptor(path)) {
        // What the caller opened for the program: written there as it stands. A standard
        // descriptor the program was started without holds the null device: refused.
        if (standardDescriptorMissing(*own)) return failed(EBADF);
        mode_ = Mode::direct;
        fd = sys::duplicate(*own);
    } else if (sys::status(path).folder) {
        // A folder would only fail at the rename, after the run: refuse it at once.
        return failed(EISDIR);
    } else if (writesDirectly(path)) {
        mode_ = Mode::direct;
        fd = sys::openToWrite(path, false);
    } else if (live) {
        mode_ = Mode::direct;
        fd = sys::openToWrite(path, true);
    } else {
        target_ = followLinks(path);
        // A chain of links that never ends (a loop) names no file: refused, not replaced.
        if (sys::linkStatus(target_).link) return failed(ELOOP);
        mode_ = Mode::replace;
        fd = sys::unnamedFileIn(folderOf(target_), false);
        if (fd < 0 && errno == EOPNOTSUPP) {
            // A file system without unnamed files: a named one, removed at every end.
            mode_ = Mode::named;
            std::string pattern = target_ + ".XXXXXX";
            fd = sys::namedTemporaryFile(pattern);
            if (fd >= 0) temp_ = pattern;
        }
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            // The folder is closed to us but the file may still be open for writing.
            const int code = errno;
            targetFd_ = sys::openToWrite(target_, false);
            if (targetFd_ < 0) return failed(code);
            mode_ = Mode::inPlace;
            fd = unnamedTemporaryFile();
            if (fd < 0) {
                const int why = errno;
                error = path + ": cannot be written: its content cannot wait in the temporary " +
                        "folder " + sys::temporaryFolder() + ": " + std::strerror(why);
                discard();
                return false;
            }
        }
    }
    if (fd < 0) return failed(errno);
    file_ = sys::stream(fd, mode_ == Mode::inPlace);
    if (file_ == nullptr) {
        const int code = errno;
        sys::close(fd);
        return failed(code);
    }
    return true;
}

// The file that takes the name of one it replaces keeps that one's owner, group and
// permissions (a user's private file stays theirs and private, even when the
// administrator writes it); a new file is an ordinary one of the program's user, or of
// the folder's owner when asked (ownedByFolder).
void OutputFile::keepOwnerAndMode(int fd) const {
    const sys::Status was = sys::status(target_);
    if (was.exists && was.regular) {
        if (!sys::setOwner(fd, was.owner, was.group)) sys::setOwner(fd, sys::unchanged, was.group);
        sys::setMode(fd, was.mode);
        return;
    }
    if (mode_ == Mode::named) sys::makeOrdinary(fd);  // the temporary file was private
    if (ownedByFolder_ && sys::privileged()) {
        const sys::Status folder = sys::status(folderOf(target_));
        if (folder.exists) sys::setOwner(fd, folder.owner, folder.group);
    }
}

bool OutputFile::prepare(std::string& error) {
    if (file_ == nullptr) return true;
    auto failed = [&](const std::string& why) {
        error = path_ + ": cannot be written: " + why;
        return false;
    };
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) return failed(std::strerror(errno));
    const int fd = sys::descriptorOf(file_);
    if (mode_ == Mode::replace || mode_ == Mode::named) keepOwnerAndMode(fd);
    switch (mode_) {
    case Mode::direct: return true;
    case Mode::replace:
        // Named beside the target first, so that a failure leaves the target alone.
        for (unsigned attempt = 0;; ++attempt) {
            temp_ =
                target_ + "." + std::to_string(sys::processId()) + "-" + std::to_string(attempt);
            if (sys::nameUnnamed(fd, temp_)) return true;
            if (errno != EEXIST || attempt > 100) {
                const int code = errno;
                temp_.clear();
                return failed(std::strerror(code));
            }
        }
    case Mode::named:
        if (!sameFileAs(fd, temp_)) return failed("its temporary file " + temp_ + " was removed");
        return true;
    case Mode::inPlace: {
        // The file is changed in place, so the new content must be sure of its room first:
        // the room is reserved (or the part past the old end written) before a byte of the
        // old content is touched, and a failure there gives the file its old length back.
        const std::uint64_t size = sys::status(fd).size;
        const std::uint64_t old = sys::status(targetFd_).size;
        std::vector<char> buffer(64 * 1024);
        const auto copy = [&](std::uint64_t from) {
            for (std::uint64_t at = from; at < size;) {
                const long long n = sys::readAt(fd, buffer.data(), buffer.size(), at);
                if (n <= 0) {
                    if (n == 0) errno = EIO;  // shorter than it was a moment ago
                    return false;
                }
                if (!sys::writeAllAt(targetFd_, buffer.data(), static_cast<std::size_t>(n), at))
                    return false;
                at += static_cast<std::uint64_t>(n);
            }
            return true;
        };
        if (size > old && !sys::reserve(targetFd_, size) && (errno != EOPNOTSUPP || !copy(old))) {
            const int code = errno;
            sys::truncateTo(targetFd_, old);
            return failed(std::strerror(code));
        }
        if (!copy(0) || !sys::truncateTo(targetFd_, size)) return failed(std::strerror(errno));
        return true;
    }
    }
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (file_ == nullptr) return true;
    if ((mode_ == Mode::replace || mode_ == Mode::named) && !temp_.empty()) {
        if (!sys::replace(temp_, target_)) {
            error = path_ + ": cannot be written: " + std::strerror(errno);
            discard();
            return false;
        }
        temp_.clear();
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (targetFd_ >= 0 && !sys::close(targetFd_) && closed) {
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
        sys::close(targetFd_);
        targetFd_ = -1;
    }
    if (!temp_.empty()) {
        sys::removeName(temp_);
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
    const std::string folder = sys::temporaryFolder();
    const int fd = sys::unnamedFileIn(folder, true);
    if (fd >= 0) return fd;
    std::string pattern = folder + "/rovenda-XXXXXX";
    const int named = sys::namedTemporaryFile(pattern);
    if (named >= 0) sys::removeName(pattern);
    return named;
}

}  // namespace rovenda
