#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "services/keyboard.h"
#include "services/observer.h"

namespace rovenda {

// Writes the recording of a run as it happens: every key that entered the buffer and
// every reading of the clock. `finish` adds the `end` line. A live writer writes each line
// as it comes, so that the file holds the game up to its last key whatever happens to the
// program, and has the system put it on the disk within a second (from a thread of its
// own, so that a slow disk never holds up the game). It keeps the whole text as well: when
// the file system refuses a write (a full disk) the lines wait and are written, in order,
// as soon as there is room again, tried at each line and every second; when the file
// was removed from its folder, it is written again at its path whole. Meanwhile
// `liveRecordingTrouble` says what is wrong, for the window to show.
class RecordingWriter final : public RunObserver {
public:
    // `path`: where a live recording's file is, to make it again if it is removed.
    explicit RecordingWriter(std::FILE* out, bool live = false, std::string path = {});
    ~RecordingWriter() override;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    void keyEntered(std::uint64_t read, const std::string& key) override;
    void timeRead(const std::string& text) override;
    // Adds the `end` line. A live writer then tries the lines still waiting once more;
    // false, with what was lost, when some could not be written.
    bool finish(std::uint64_t readsMade, std::string* error = nullptr);

    // Should the program exit before `finish` (a library that ends it with exit(), as the
    // X library does when the display goes), the `end` line is written on the way out,
    // at the read `keyboard` has reached, so that the recording still replays.
    void finishAtExit(const Keyboard& keyboard);

    // The live writer's trouble as one short line ("recording not saved: No space left on
    // device"); empty while every line is written. Any thread may ask.
    std::string trouble() const;

private:
    void write(std::string_view line);
    // The live writer's: with mutex_ held.
    void writeWaiting();
    bool checkRemoved();
    void setTrouble(std::string what);
    void stopSyncing();

    std::FILE* out_;
    bool live_;
    bool finished_ = false;
    std::string path_;
    int fd_ = -1;          // live: where the lines go (the file made again, if it was)
    int ownFd_ = -1;       // a file made again, closed with the writer
    std::string text_;     // live: everything written so far
    std::string waiting_;  // live: the bytes the file system has not taken yet
    std::string trouble_;
    std::string notice_;  // what passed, shown for a moment (a removed file made again)
    std::chrono::steady_clock::time_point noticeEnd_{};
    // The live writer's disk syncs and retries.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool dirty_ = false;
    std::thread syncer_;
};

// The trouble of the live recording being written, if any (there is at most one a
// process); empty while all is well.
std::string liveRecordingTrouble();

}  // namespace rovenda
