#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rovenda {

// A recording that breaks the format, or cannot be read: the message names the file, the
// line where that is known, and what is wrong.
struct RecordingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a recording may hold: longer lines and larger files are refused, so that no input
// can make the reader grow without end.
struct RecordingLimits {
    std::size_t line = 4096;  // bytes before the line end
    std::uint64_t file = std::uint64_t{1} << 30;
    // The highest read number (of a key or the end): a run is bounded, whatever its file
    // says (at the window's pace this is more than four years).
    std::uint64_t reads = 4'294'967'295;
    // A recording with no `end` (a live recording whose program was killed, or whose disk
    // filled) is taken as the game so far: up to its last whole line, ending just after
    // the read of its last key. Otherwise it is refused.
    bool takeCutShort = false;
};

// Bytes read in order from the start of a recording. Returns 0 at the end.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads up to `size` bytes into `into`; throws RecordingError when reading fails.
    virtual std::size_t read(char* into, std::size_t size) = 0;
};

// One item of a recording.
struct RecordingItem {
    enum class Kind { time, key, end };
    Kind kind = Kind::end;
    std::int32_t time = 0;   // kind time: hundredths of a second since midnight
    std::uint64_t read = 0;  // kind key: the read it comes before; kind end: the end
    char bytes[2] = {};      // kind key
    std::uint8_t size = 0;   // kind key: 1 or 2
    std::string_view key() const { return {bytes, size}; }
};

// The items of a recording, read a line at a time: the whole file is never held, and each
// line is checked against the format and the limits as it is reached. `name` is used in
// messages.
class RecordingParser {
public:
    RecordingParser(std::unique_ptr<ByteReader> bytes, std::string name,
                    RecordingLimits limits = {});

    // The next item; nothing after the `end` line and the rest of the file have been
    // checked. Throws RecordingError at the first fault.
    std::optional<RecordingItem> next();
    // The same, into `item`: false after the `end` line.
    bool next(RecordingItem& item);

    const std::string& name() const { return name_; }
    // The line where a recording taken as cut short stops (its last line, or the line cut
    // in the middle that was left out); 0 while none is known.
    std::uint64_t cutLine() const { return cutLine_; }

private:
    bool nextLine(std::string_view& line);
    // Reads the item of `line` into `item`; false when the line holds none.
    bool parseLine(std::string_view line, RecordingItem& item);
    // The usual key line at the start of the `size` bytes at `text`, with its line end,
    // read without splitting it into words: the bytes it took, or 0 when the bytes do not
    // start with one (or it is out of place, or beyond a limit), and the line must take
    // nextLine and parseLine.
    std::size_t usualKey(const char* text, std::size_t size, RecordingItem& item);
    [[noreturn]] void fail(const std::string& what) const;
    std::string pastTheLastRead(std::uint64_t read) const;

    std::unique_ptr<ByteReader> bytes_;
    std::string name_;
    RecordingLimits limits_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;  // left uninitialised: only what was read is looked at
    std::size_t begin_ = 0;           // the unread part of buffer_
    std::size_t end_ = 0;
    bool atEof_ = false;
    std::uint64_t consumed_ = 0;  // bytes taken by whole lines so far
    std::uint64_t lineNumber_ = 0;
    bool sawHeader_ = false;
    bool sawEnd_ = false;
    bool lineOpen_ = false;  // the line nextLine gave has no line end: the file ends in it
    std::uint64_t lastRead_ = 0;
    std::uint64_t cutLine_ = 0;
};

// A recording that has been checked whole and can be read again from its start as often
// as needed: a file (kept open, so that a rename does not change what is replayed) or a
// text in memory. Copies share the one source.
class Recording {
public:
    // A text in memory, checked at once. Throws RecordingError.
    static Recording fromText(std::string text, const std::string& name);
    // A file, checked at once; a pipe or a device is copied into an unnamed temporary
    // file on the way. Throws RecordingError.
    static Recording open(const std::string& path, RecordingLimits limits = {});
    // Bytes that another part of the program holds (the web page's chosen file or
    // download), read from their start by each reader `open` makes, as often as needed;
    // checked at once. Throws RecordingError.
    static Recording fromSource(std::function<std::unique_ptr<ByteReader>()> open,
                                const std::string& name, RecordingLimits limits = {});

    const std::string& name() const { return name_; }
    // The read before which the run ends.
    std::uint64_t end() const { return end_; }
    // Taken as cut short (RecordingLimits::takeCutShort): the line where it stops; else 0.
    std::uint64_t cutLine() const { return cutLine_; }
    // The items from the first line on.
    RecordingParser items() const;
    // The bytes of the recording as they were checked (a pipe's from its copy).
    std::unique_ptr<ByteReader> bytes() const;
    // The time readings in order, when the check found few enough of them to keep (a
    // recording usually has one a game); nothing when they must be read from the file.
    std::shared_ptr<const std::vector<std::int32_t>> times() const { return times_; }

    // The most time readings held from the check: past it, memory stays flat instead.
    static constexpr std::size_t heldTimes = 64 * 1024;

    struct Source;

private:
    Recording() = default;
    void check(std::unique_ptr<ByteReader> bytes);

    std::shared_ptr<const Source> source_;
    std::shared_ptr<const std::vector<std::int32_t>> times_;
    std::string name_;
    RecordingLimits limits_;
    std::uint64_t end_ = 0;
    std::uint64_t cutLine_ = 0;
};

// The items of a recording all held at once, for tests and small tools.
struct RecordingContent {
    struct Key {
        std::uint64_t read = 0;
        std::string bytes;
    };
    std::vector<std::int32_t> times;  // in hundredths of a second since midnight
    std::vector<Key> keys;
    std::uint64_t end = 0;
};

// Checks and reads a recording held as text. Throws RecordingError.
Recording parseRecording(std::string text, const std::string& name);
RecordingContent contentOf(const Recording& recording);

// "HH:MM:SS" (HH up to 24) to hundredths of a second; nothing when not a valid time.
std::optional<std::int32_t> parseTimeText(std::string_view text);

// `bytes` as a message may show it: control bytes and bytes above 126 as \xNN, and at
// most `limit` characters, with "..." after when cut.
std::string quoteBytes(std::string_view bytes, std::size_t limit = 60);

}  // namespace rovenda
