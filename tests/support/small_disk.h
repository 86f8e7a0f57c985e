#pragma once

#include <string>

#include "tests/support/process.h"

namespace rovenda::testing {

// A file system of a few KiB of its own (a tmpfs mounted in a scratch folder), to see
// what the program does when the disk is full. Mounting needs root and a system that
// allows it: where it cannot be had, `mounted()` is false and `reason()` says why, for
// the test to skip. Unmounted when it goes.
class SmallDisk {
public:
    explicit SmallDisk(int kib = 16);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    // A path on the disk.
    std::string file(const std::string& name) const { return dir_.path() + "/" + name; }

    // Takes every byte left, with a file of its own; `free` gives them back.
    void fill() const;
    void free() const;

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace rovenda::testing
