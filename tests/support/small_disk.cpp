/*
 * Mounts a size-limited tmpfs over a scratch folder, so that writes below that folder meet a full
 * disk after a few KiB. Without root, or when mount fails, the object still exists but holds a
 * reason instead of a mount.
 */
#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace rovenda::testing {

SmallDisk::SmallDisk(int kib) {
    if (::geteuid() != 0) {
        reason_ = "mounting a small tmpfs needs root";
        return;
    }
    const ProcessResult run = runProcess(
        "mount", {"-t", "tmpfs", "-o", "size=" + std::to_string(kib) + "k", "tmpfs", dir_.path()});
    mounted_ = run.status == 0;
    if (!mounted_) reason_ = "a small tmpfs cannot be mounted here: " + run.err;
}

SmallDisk::~SmallDisk() {
    // This body runs before dir_ is destroyed, so the folder is plain again when TempDir removes
    // it.
    if (mounted_) runProcess("umount", {"-l", dir_.path()});
}

void SmallDisk::fill() const {
    const int fd = ::open(file(".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'x');
    // Whole blocks, then single bytes, until the file system takes no more.
    for (std::size_t size : {block.size(), std::size_t{1}})
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {}
    ::close(fd);
}

void SmallDisk::free() const { std::remove(file(".filler").c_str()); }

}  // namespace rovenda::testing
