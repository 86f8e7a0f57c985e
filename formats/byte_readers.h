#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/recording.h"
#include "process/system.h"

// The byte sources a recording is read from: a text in memory, a file read by position,
// and a pipe copied as it is read. Used within formats/ only.
namespace rovenda::bytes {

// "4 KiB", "1 GiB" or "100 bytes", for the messages of the limits.
std::string sizeText(std::uint64_t bytes);
// "NAME: WHAT: the system's reason".
std::string systemError(const std::string& name, const char* what, int error);

class MemoryReader final : public ByteReader {
public:
    explicit MemoryReader(std::shared_ptr<const std::string> text) : text_(std::move(text)) {}
    std::size_t read(char* into, std::size_t size) override {
        const std::size_t n = std::min(size, text_->size() - at_);
        std::copy_n(text_->data() + at_, n, into);
        at_ += n;
        return n;
    }

private:
    std::shared_ptr<const std::string> text_;
    std::size_t at_ = 0;
};

// Reads a file from its start, by position, so that several readers can share one
// descriptor.
class PositionReader final : public ByteReader {
public:
    // `owner` keeps the descriptor open while the reader lives.
    PositionReader(std::shared_ptr<const void> owner, int fd, std::string name)
        : owner_(std::move(owner)), fd_(fd), name_(std::move(name)) {}
    std::size_t read(char* into, std::size_t size) override {
        const long long n = sys::readAt(fd_, into, size, at_);
        if (n < 0) throw RecordingError(systemError(name_, "cannot be read", errno));
        at_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
    }

private:
    std::shared_ptr<const void> owner_;
    int fd_;
    std::string name_;
    std::uint64_t at_ = 0;
};

// Reads a pipe or a device once, keeping a copy of everything read in `copy`, so that the
// recording can be read again from there.
class CopyingReader final : public ByteReader {
public:
    CopyingReader(int fd, int copy, std::string name)
        : fd_(fd), copy_(copy), name_(std::move(name)) {}
    std::size_t read(char* into, std::size_t size) override {
        const long long n = sys::readSome(fd_, into, size);
        if (n < 0) throw RecordingError(systemError(name_, "cannot be read", errno));
        if (!sys::writeAll(copy_, into, static_cast<std::size_t>(n)))
            throw RecordingError(systemError(name_, "cannot keep a copy while reading", errno));
        return static_cast<std::size_t>(n);
    }

private:
    int fd_;
    int copy_;
    std::string name_;
};

}  // namespace rovenda::bytes
