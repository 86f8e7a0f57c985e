#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/keyboard.h"
#include "services/observer.h"

namespace rovenda {

// A recording (format version 1): the time-of-day readings and the key presses of a run,
// each key tied to the keyboard read before which it entered the buffer.
struct Recording {
    struct Key {
        std::uint64_t read = 0;
        std::string bytes;
    };
    std::vector<std::int32_t> times;  // in hundredths of a second since midnight
    std::vector<Key> keys;
    std::uint64_t end = 0;
};

// A recording that breaks the format: the message names the line and what is wrong.
struct RecordingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a recording; `name` is used in messages. Throws RecordingError.
Recording parseRecording(const std::string& text, const std::string& name);
Recording loadRecording(const std::string& path);

// "HH:MM:SS" (HH up to 24) to hundredths of a second; nothing when not a valid time.
std::optional<std::int32_t> parseTimeText(const std::string& text);

// Plays a recording into a run: its keys into the buffer at their reads, its times as
// the readings of the clock, and the end of the run at its `end`.
class ReplayScript {
public:
    explicit ReplayScript(Recording recording) : recording_(std::move(recording)) {}

    // Puts the keys recorded for `read` into the buffer; throws ProgramExit{0} at the end.
    void deliverKeys(std::uint64_t read, Keyboard& keyboard);
    // The next recorded reading; throws RecordingExhausted when none is left.
    std::int32_t timeOfDay();

private:
    Recording recording_;
    std::size_t nextKey_ = 0;
    std::size_t nextTime_ = 0;
};

// Writes the recording of a run as it happens: every key that entered the buffer and
// every reading of the clock. `finish` adds the `end` line.
class RecordingWriter final : public RunObserver {
public:
    explicit RecordingWriter(std::FILE* out);
    void keyEntered(std::uint64_t read, const std::string& key) override;
    void timeRead(const std::string& text) override;
    void finish(std::uint64_t readsMade);

private:
    std::FILE* out_;
};

}  // namespace rovenda
