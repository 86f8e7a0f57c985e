#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "process/system.h"

namespace rovenda {

// A FILE* that collects what is written into a string: the outputs of a run that has no
// files (the web page, the tests).
class MemoryFile {
public:
    MemoryFile() {
        if (!sys::openMemoryStream(stream_)) throw std::runtime_error("no memory stream");
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { sys::closeMemoryStream(stream_); }
    std::FILE* file() const { return stream_.file; }
    std::string text() const { return sys::memoryStreamText(stream_); }

private:
    mutable sys::MemoryStream stream_;
};

}  // namespace rovenda
