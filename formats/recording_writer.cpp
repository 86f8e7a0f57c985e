#include "formats/recording_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process/system.h"

namespace rovenda {

namespace {

// The recordings that exit() completes (the window's --record and its kept game): a
// process-wide list, as exit() is.
struct ExitingRecording {
    RecordingWriter* writer = nullptr;
    const Keyboard* keyboard = nullptr;
};

// Never destroyed: exit() runs the handler after the destructors of statics made later
// than its registration, and the list is made at the first registration.
std::vector<ExitingRecording>& exitingRecordings() {
    static auto* const list = new std::vector<ExitingRecording>;
    return *list;
}

void forgetExiting(const RecordingWriter* writer) {
    auto& list = exitingRecordings();
    std::erase_if(list, [writer](const ExitingRecording& r) { return r.writer == writer; });
}

extern "C" void finishExitingRecordings() {
    // Each finish takes its writer off the list.
    while (!exitingRecordings().empty()) {
        const ExitingRecording slot = exitingRecordings().back();
        slot.writer->finish(slot.keyboard->readsMade());
        forgetExiting(slot.writer);
    }
}

// The live writers, whose trouble the window shows.
std::mutex liveWritersMutex;
std::vector<const RecordingWriter*> liveWriters;

}  // namespace

std::string liveRecordingTrouble() {
    const std::lock_guard lock(liveWritersMutex);
    for (const RecordingWriter* writer : liveWriters)
        if (std::string trouble = writer->trouble(); !trouble.empty()) return trouble;
    return {};
}

RecordingWriter::RecordingWriter(std::FILE* out, bool live, std::string path)
    : out_(out), live_(live), path_(std::move(path)) {
    if (live_) {
        fd_ = sys::descriptorOf(out_);
        const std::lock_guard lock(liveWritersMutex);
        liveWriters.push_back(this);
    }
    write("rovenda-recording 1\n");
    if (!live_) return;
    syncer_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // Asleep while nothing is written (a game waiting for a key writes nothing);
            // the first line written wakes it, and the lines of the next second go to the
            // disk with it. While lines wait for room it tries them every second.
            wake_.wait(lock, [this] { return dirty_ || !waiting_.empty() || stop_; });
            if (stop_) break;
            wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
            if (stop_) break;
            if (!waiting_.empty()) writeWaiting();
            if (!dirty_) continue;
            dirty_ = false;
            const int fd = fd_;
            lock.unlock();
            sys::syncData(fd);
            lock.lock();
        }
    });
}

RecordingWriter::~RecordingWriter() {
    forgetExiting(this);
    {
        const std::lock_guard lock(liveWritersMutex);
        std::erase(liveWriters, this);
    }
    stopSyncing();
    if (ownFd_ >= 0) sys::close(ownFd_);
}

void RecordingWriter::stopSyncing() {
    if (!syncer_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    syncer_.join();
}

void RecordingWriter::finishAtExit(const Keyboard& keyboard) {
    static const bool registered = std::atexit(finishExitingRecordings) == 0;
    if (registered) {
        forgetExiting(this);
        exitingRecordings().push_back({this, &keyboard});
    }
}

std::string RecordingWriter::trouble() const {
    const std::lock_guard lock(mutex_);
    if (trouble_.empty() && std::chrono::steady_clock::now() < noticeEnd_) return notice_;
    return trouble_;
}

void RecordingWriter::setTrouble(std::string what) {
    if (what == trouble_) return;
    if (!what.empty())
        std::fprintf(stderr,
                     "rovenda: %s: %s; the game goes on, and its recording is written "
                     "when it can be\n",
                     path_.c_str(), what.c_str());
    else if (!trouble_.empty())
        std::fprintf(stderr, "rovenda: %s: the recording is written again\n", path_.c_str());
    trouble_ = std::move(what);
}

// A regular file that has no name left was removed: it is made again at its path, whole.
// False while it cannot be.
bool RecordingWriter::checkRemoved() {
    const sys::Status st = sys::status(fd_);
    if (path_.empty() || !st.regular || st.names > 0) return true;
    const int fd = sys::openToWrite(path_, true);
    if (fd < 0) {
        setTrouble(std::string("recording removed, and cannot be made again: ") +
                   std::strerror(errno));
        return false;
    }
    if (ownFd_ >= 0) sys::close(ownFd_);
    ownFd_ = fd_ = fd;
    waiting_ = text_;
    std::fprintf(stderr, "rovenda: %s: the recording was removed; it is written again there\n",
                 path_.c_str());
    notice_ = "recording was removed: written again";
    noticeEnd_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    return true;
}

void RecordingWriter::writeWaiting() {
    if (!checkRemoved()) return;
    std::size_t done = 0;
    while (done < waiting_.size()) {
        const long long n = sys::writeSome(fd_, waiting_.data() + done, waiting_.size() - done);
        if (n < 0) {
            waiting_.erase(0, done);
            setTrouble(std::string("recording not saved: ") + std::strerror(errno));
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    waiting_.clear();
    dirty_ = true;
    setTrouble("");
}

void RecordingWriter::write(std::string_view line) {
    if (!live_) {
        std::fwrite(line.data(), 1, line.size(), out_);
        return;
    }
    bool wasIdle = false;
    {
        const std::lock_guard lock(mutex_);
        wasIdle = !dirty_ && waiting_.empty();
        text_ += line;
        waiting_ += line;
        writeWaiting();
    }
    if (wasIdle) wake_.notify_one();
}

void RecordingWriter::keyEntered(std::uint64_t read, const std::string& key) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "key %llu", static_cast<unsigned long long>(read));
    for (const unsigned char c : key.substr(0, 2))
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %02x", c);
    line[n++] = '\n';
    write(std::string_view(line, static_cast<std::size_t>(n)));
}

void RecordingWriter::timeRead(const std::string& text) { write("time " + text + "\n"); }

bool RecordingWriter::finish(std::uint64_t readsMade, std::string* error) {
    if (finished_) return true;
    finished_ = true;
    forgetExiting(this);
    write("end " + std::to_string(readsMade) + "\n");
    if (!live_) {
        std::fflush(out_);
        return true;
    }
    stopSyncing();
    const std::lock_guard lock(mutex_);
    if (!waiting_.empty()) writeWaiting();
    sys::syncData(fd_);
    if (waiting_.empty()) return true;
    if (error != nullptr)
        *error = path_ + ": " + trouble_ + ": the last " + std::to_string(waiting_.size()) +
                 " bytes of the recording are lost; it replays up to its last whole line";
    return false;
}

}  // namespace rovenda
