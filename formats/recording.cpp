#include "formats/recording.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "process/output_file.h"
#include "process/start.h"
#include "process/system.h"
#include "services/errors.h"

namespace rovenda {

namespace {

constexpr std::size_t chunk = 256 * 1024;

std::string sizeText(std::uint64_t bytes) {
    if (bytes % (std::uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string systemError(const std::string& name, const char* what, int error) {
    return name + ": " + what + ": " + std::strerror(error);
}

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

// What a byte is to the line splitter: the blanks that separate words are the C locale's
// isspace; a NUL is refused anywhere; '#' starts a comment.
enum class CharClass : std::uint8_t { word, blank, nul, comment };

constexpr std::array<CharClass, 256> charClasses = [] {
    std::array<CharClass, 256> table{};
    for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = CharClass::blank;
    table[0] = CharClass::nul;
    table['#'] = CharClass::comment;
    return table;
}();

CharClass classOf(char c) { return charClasses[static_cast<unsigned char>(c)]; }

// `word == text`, written out so that the compiler compares the few bytes in place.
template <std::size_t N>
bool isWord(std::string_view word, const char (&text)[N]) {
    if (word.size() != N - 1) return false;
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (word[i] != text[i]) return false;
    return true;
}

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A read number: up to 18 digits, so that it always fits; `noCount` when not one. (A
// plain value rather than an optional: this runs for every line, and returning an
// optional through memory stalls on the store of its flag.)
constexpr std::uint64_t noCount = ~std::uint64_t{0};

inline std::uint64_t parseCount(std::string_view s) {
    if (s.empty() || s.size() > 18) return noCount;
    std::uint64_t value = 0;
    for (const char c : s) {
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit > 9) return noCount;
        value = value * 10 + digit;
    }
    return value;
}

// The value of each byte as a hex digit; notHex for the others.
constexpr std::uint8_t notHex = 0xFF;
constexpr std::array<std::uint8_t, 256> hexDigits = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& d : table) d = notHex;
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

// A byte of two hex digits, or -1.
inline int parseByte(std::string_view s) {
    if (s.size() != 2) return -1;
    const std::uint8_t high = hexDigits[static_cast<unsigned char>(s[0])];
    const std::uint8_t low = hexDigits[static_cast<unsigned char>(s[1])];
    if (high == notHex || low == notHex) return -1;
    return high * 16 + low;
}

int twoDigits(std::string_view s) {
    return allDigits(s) && s.size() == 2 ? (s[0] - '0') * 10 + (s[1] - '0') : -1;
}

}  // namespace

std::optional<std::int32_t> parseTimeText(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const int h = twoDigits(text.substr(0, 2)), m = twoDigits(text.substr(3, 2)),
              s = twoDigits(text.substr(6, 2));
    if (h < 0 || m < 0 || s < 0 || h > 24 || m > 59 || s > 59) return std::nullopt;
    // The clock shows 24:00:00 only as the rounding of the day's last half second.
    if (h == 24 && (m != 0 || s != 0)) return std::nullopt;
    if (h == 24) return 24 * 360000 - 50;
    return (h * 3600 + m * 60 + s) * 100;
}

std::string quoteBytes(std::string_view bytes, std::size_t limit) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = b >= 32 && b <= 126;
        if (shown.size() + (plain ? 1 : 4) > limit) return shown + "...";
        if (plain) {
            shown += c;
        } else {
            shown += "\\x";
            shown += hex[b >> 4];
            shown += hex[b & 15];
        }
    }
    return shown;
}

// --- the parser -----------------------------------------------------------------------

RecordingParser::RecordingParser(std::unique_ptr<ByteReader> bytes, std::string name,
                                 RecordingLimits limits)
    : bytes_(std::move(bytes)),
      name_(std::move(name)),
      limits_(limits),
      capacity_(std::max(chunk, limits.line + 2)),
      buffer_(new char[capacity_]) {}

void RecordingParser::fail(const std::string& what) const {
    throw RecordingError(name_ + ":" + std::to_string(lineNumber_) + ": " + what);
}

bool RecordingParser::nextLine(std::string_view& line) {
    for (;;) {
        const char* const start = buffer_.get() + begin_;
        const std::size_t waiting = end_ - begin_;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', waiting));
        const std::size_t length =
            newline != nullptr ? static_cast<std::size_t>(newline - start) : waiting;
        if (newline != nullptr || length > limits_.line || consumed_ + length > limits_.file ||
            (atEof_ && length > 0)) {
            ++lineNumber_;
            if (length > limits_.line)
                fail("a line longer than " + sizeText(limits_.line) + ", not a recording line");
            const std::size_t taken = length + (newline != nullptr ? 1 : 0);
            if (consumed_ + taken > limits_.file)
                fail("the recording is larger than " + sizeText(limits_.file));
            line = std::string_view(start, length);
            lineOpen_ = newline == nullptr;
            consumed_ += taken;
            begin_ += taken;
            return true;
        }
        if (atEof_) return false;
        // A partial line moves to the front, leaving room to read the rest of it.
        std::memmove(buffer_.get(), start, waiting);
        begin_ = 0;
        end_ = waiting;
        const std::size_t n = bytes_->read(buffer_.get() + end_, capacity_ - end_);
        if (n == 0) atEof_ = true;
        end_ += n;
    }
}

std::optional<RecordingItem> RecordingParser::next() {
    RecordingItem item;
    if (next(item)) return item;
    return std::nullopt;
}

bool RecordingParser::next(RecordingItem& item) {
    for (;;) {
        const std::size_t taken = usualKey(buffer_.get() + begin_, end_ - begin_, item);
        if (taken != 0) {
            ++lineNumber_;
            consumed_ += taken;
            begin_ += taken;
            return true;
        }
        std::string_view line;
        if (!nextLine(line)) break;
        if (lineOpen_ && sawHeader_ && !sawEnd_) {
            // The file ends inside this line, with no `end` before it: an `end` written
            // without its line end is whole, anything else was cut as it was written
            // (even a line that still reads as an item: "key 9 00" of "key 9 00 4b").
            const std::uint64_t lastRead = lastRead_;
            RecordingItem last;
            bool isEnd = false;
            try {
                isEnd = parseLine(line, last) && last.kind == RecordingItem::Kind::end;
            } catch (const RecordingError&) {}
            if (isEnd) {
                item = last;
                return true;
            }
            if (!limits_.takeCutShort) fail("the recording is cut short in this line");
            lastRead_ = lastRead;
            cutLine_ = lineNumber_;
            break;
        }
        if (parseLine(line, item)) return true;
    }
    if (!sawHeader_) throw RecordingError(name_ + ": empty file, not a recording");
    if (!sawEnd_) {
        if (!limits_.takeCutShort) fail("missing \"end\": the recording is cut short");
        // The game so far: its last key is read, and the run ends at the read after it.
        if (cutLine_ == 0) cutLine_ = lineNumber_;
        sawEnd_ = true;
        item = RecordingItem{};
        item.kind = RecordingItem::Kind::end;
        item.read = lastRead_ + 1;
        return true;
    }
    return false;
}

// "key READ HH" or "key READ HH HH" and the line end, single spaces and nothing else: the
// lines that make up nearly all of a recording, read straight from the buffer, their end
// found as they are read. Every byte of such a line is looked at here, so it holds no NUL,
// no comment and no other blank, and nextLine and parseLine would read the very same item
// from it; any other line, a key line that parseLine would refuse (before the header,
// after the end, going backwards) and one that nextLine would (beyond a limit), and a line
// whose end is not in the buffer yet, are left to them.
std::size_t RecordingParser::usualKey(const char* text, std::size_t size, RecordingItem& item) {
    constexpr std::size_t maxDigits = 18;  // as parseCount: the number always fits
    if (size < 9 || !sawHeader_ || sawEnd_) return 0;
    if (text[0] != 'k' || text[1] != 'e' || text[2] != 'y' || text[3] != ' ') return 0;
    std::size_t at = 4;
    std::uint64_t read = 0;
    for (; at < size && at <= 4 + maxDigits; ++at) {
        const auto digit = static_cast<unsigned>(text[at] - '0');
        if (digit > 9) break;
        read = read * 10 + digit;
    }
    if (at == 4 || at > 4 + maxDigits || read < lastRead_) return 0;
    // " HH\n" or " HH HH\n".
    if (size - at < 4 || text[at] != ' ') return 0;
    const auto hex = [&](std::size_t i) { return hexDigits[static_cast<unsigned char>(text[i])]; };
    const std::uint8_t h0 = hex(at + 1), l0 = hex(at + 2);
    if (h0 == notHex || l0 == notHex) return 0;
    std::uint8_t keySize = 1, h1 = 0, l1 = 0;
    std::size_t taken = at + 4;
    if (text[at + 3] != '\n') {
        if (size - at < 7 || text[at + 3] != ' ' || text[at + 6] != '\n') return 0;
        h1 = hex(at + 4);
        l1 = hex(at + 5);
        if (h1 == notHex || l1 == notHex) return 0;
        keySize = 2;
        taken = at + 7;
    }
    if (taken - 1 > limits_.line || consumed_ + taken > limits_.file) return 0;
    item.kind = RecordingItem::Kind::key;
    item.time = 0;
    item.read = read;
    item.bytes[0] = static_cast<char>(h0 * 16 + l0);
    item.bytes[1] = static_cast<char>(h1 * 16 + l1);
    item.size = keySize;
    lastRead_ = read;
    return taken;
}

bool RecordingParser::parseLine(std::string_view line, RecordingItem& item) {
    // One pass splits the words and finds a NUL or the comment; a comment is searched for
    // a NUL only when there is one. No item has more than four words; a fifth is only
    // counted, but the rest of the line is still searched for a NUL.
    std::string_view words[5];
    std::size_t count = 0;
    const char* at = line.data();
    const char* const stop = at + line.size();
    while (at < stop) {
        const CharClass c = classOf(*at);
        if (c == CharClass::blank) {
            ++at;
            continue;
        }
        if (c == CharClass::nul) fail("not a recording line: it holds a NUL byte");
        if (c == CharClass::comment) {
            if (std::memchr(at, '\0', static_cast<std::size_t>(stop - at)) != nullptr)
                fail("not a recording line: it holds a NUL byte");
            break;
        }
        const char* const from = at;
        while (at < stop && classOf(*at) == CharClass::word) ++at;
        if (count < std::size(words))
            words[count++] = std::string_view(from, static_cast<std::size_t>(at - from));
    }
    if (count == 0) return false;

    if (!sawHeader_) {
        if (count != 2 || !isWord(words[0], "rovenda-recording"))
            fail("not a recording: the first line must be \"rovenda-recording 1\"");
        if (!isWord(words[1], "1")) fail("unsupported recording version " + quoteBytes(words[1]));
        sawHeader_ = true;
        return false;
    }
    if (sawEnd_) fail("\"end\" must be the last item");

    // The fields are set one by one: a whole new item built and copied in stalls on the
    // copy, once a line.
    item.time = 0;
    item.read = 0;
    item.size = 0;
    const std::string_view name = words[0];
    if (isWord(name, "key")) {
        if (count != 3 && count != 4) fail("a key is one or two bytes");
        const std::uint64_t read = parseCount(words[1]);
        if (read == noCount) fail("not a read number: " + quoteBytes(words[1]));
        if (read < lastRead_) fail("read numbers go backwards");
        for (std::size_t i = 2; i < count; ++i) {
            const int b = parseByte(words[i]);
            if (b < 0) fail("not a byte of two hex digits: " + quoteBytes(words[i]));
            item.bytes[item.size++] = static_cast<char>(b);
        }
        lastRead_ = read;
        item.kind = RecordingItem::Kind::key;
        item.read = read;
    } else if (isWord(name, "time")) {
        if (count != 2) fail("\"time\" takes one HH:MM:SS");
        const auto t = parseTimeText(words[1]);
        if (!t) fail("not a valid time of day: " + quoteBytes(words[1]));
        item.kind = RecordingItem::Kind::time;
        item.time = *t;
    } else if (isWord(name, "end")) {
        if (count != 2) fail("\"end\" takes one read number");
        const std::uint64_t read = parseCount(words[1]);
        if (read == noCount) fail("not a read number: " + quoteBytes(words[1]));
        if (read < lastRead_) fail("the end lies before the last key");
        sawEnd_ = true;
        item.kind = RecordingItem::Kind::end;
        item.read = read;
    } else {
        fail("unknown item \"" + quoteBytes(name) + "\"");
    }
    return true;
}

// --- recordings -----------------------------------------------------------------------

struct Recording::Source {
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (fd >= 0) sys::close(fd);
    }
    int fd = -1;
    std::shared_ptr<const std::string> text;
    std::function<std::unique_ptr<ByteReader>()> open;
};

Recording Recording::fromText(std::string text, const std::string& name) {
    auto source = std::make_shared<Source>();
    source->text = std::make_shared<const std::string>(std::move(text));
    Recording r;
    r.source_ = source;
    r.name_ = name;
    r.check(std::make_unique<MemoryReader>(source->text));
    return r;
}

Recording Recording::open(const std::string& path, RecordingLimits limits) {
    auto source = std::make_shared<Source>();
    // A pipe with no writer yet blocks here; an interrupt ends the program at once.
    // A standard descriptor the program was started without holds the null device.
    if (const std::optional<int> own = sys::ownDescriptor(path);
        own && path != "-" && standardDescriptorMissing(*own))
        throw RecordingError(systemError(path, "cannot be read", EBADF));
    while ((source->fd = sys::openToRead(path)) < 0)
        if (errno != EINTR) throw RecordingError(systemError(path, "cannot be read", errno));
    const sys::Status st = sys::status(source->fd);
    if (!st.exists) throw RecordingError(systemError(path, "cannot be read", errno));
    if (st.folder) throw RecordingError(path + ": is a folder, not a recording");

    Recording r;
    r.name_ = path;
    r.limits_ = limits;
    if (st.regular) {
        if (st.size > limits.file)
            throw RecordingError(path + ": the recording is larger than " + sizeText(limits.file));
        r.source_ = source;
        r.check(std::make_unique<PositionReader>(source, source->fd, path));
        return r;
    }
    // A pipe or a device can be read only once: the copy is what the run reads.
    auto copy = std::make_shared<Source>();
    copy->fd = unnamedTemporaryFile();
    if (copy->fd < 0)
        throw RecordingError(systemError(path, "cannot keep a copy while reading", errno));
    r.source_ = copy;
    r.check(std::make_unique<CopyingReader>(source->fd, copy->fd, path));
    return r;
}

Recording Recording::fromSource(std::function<std::unique_ptr<ByteReader>()> open,
                                const std::string& name, RecordingLimits limits) {
    auto source = std::make_shared<Source>();
    source->open = std::move(open);
    Recording r;
    r.source_ = source;
    r.name_ = name;
    r.limits_ = limits;
    r.check(source->open());
    return r;
}

void Recording::check(std::unique_ptr<ByteReader> bytes) {
    RecordingParser parser(std::move(bytes), name_, limits_);
    auto times = std::make_shared<std::vector<std::int32_t>>();
    bool keeping = true;
    RecordingItem item;
    while (parser.next(item)) {
        if (item.kind == RecordingItem::Kind::end) {
            end_ = item.read;
            cutLine_ = parser.cutLine();
        }
        if (item.kind != RecordingItem::Kind::time || !keeping) continue;
        if (times->size() < keptTimes) {
            times->push_back(item.time);
        } else {
            keeping = false;
            times.reset();
        }
    }
    if (keeping) {
        times->shrink_to_fit();
        times_ = std::move(times);
    }
}

RecordingParser Recording::items() const { return RecordingParser(bytes(), name_, limits_); }

std::unique_ptr<ByteReader> Recording::bytes() const {
    if (source_->open) return source_->open();
    if (source_->text) return std::make_unique<MemoryReader>(source_->text);
    return std::make_unique<PositionReader>(source_, source_->fd, name_);
}

Recording parseRecording(std::string text, const std::string& name) {
    return Recording::fromText(std::move(text), name);
}

RecordingContent contentOf(const Recording& recording) {
    RecordingContent content;
    RecordingParser parser = recording.items();
    while (const std::optional<RecordingItem> item = parser.next()) {
        switch (item->kind) {
        case RecordingItem::Kind::time: content.times.push_back(item->time); break;
        case RecordingItem::Kind::key:
            content.keys.push_back({item->read, std::string(item->key())});
            break;
        case RecordingItem::Kind::end: content.end = item->read; break;
        }
    }
    return content;
}

// --- replays --------------------------------------------------------------------------

ReplayScript::ReplayScript(const Recording& recording)
    : end_(recording.end()), keys_(recording.items()), keptTimes_(recording.times()) {
    if (!keptTimes_) times_.emplace(recording.items());
}

bool ReplayScript::nextOf(RecordingParser& parser, RecordingItem::Kind kind, RecordingItem& item) {
    try {
        while (parser.next(item)) {
            if (item.kind == kind) return true;
            if (item.kind == RecordingItem::Kind::end) return false;
        }
        return false;
    } catch (const RecordingError& e) {
        // Checked whole before the run: only a file changed since can fail here.
        throw RecordingExhausted(std::string(e.what()) + " (the recording changed during the run)");
    }
}

void ReplayScript::deliverDue(std::uint64_t read, Keyboard& keyboard) {
    if (read >= end_) throw ProgramExit{0};
    for (;;) {
        if (!havePending_) {
            if (keysDone_) return;
            havePending_ = nextOf(keys_, RecordingItem::Kind::key, pendingKey_);
            if (!havePending_) {
                keysDone_ = true;
                return;
            }
        }
        if (pendingKey_.read > read) return;
        keyboard.push(std::string(pendingKey_.key()));
        havePending_ = false;
    }
}

std::int32_t ReplayScript::timeOfDay() {
    if (keptTimes_) {
        if (nextTime_ == keptTimes_->size())
            throw RecordingExhausted("the recording has no time reading left");
        return (*keptTimes_)[nextTime_++];
    }
    RecordingItem item;
    if (!nextOf(*times_, RecordingItem::Kind::time, item))
        throw RecordingExhausted("the recording has no time reading left");
    return item.time;
}

// --- writing --------------------------------------------------------------------------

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
