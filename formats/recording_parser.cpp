#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "formats/byte_readers.h"
#include "formats/recording.h"

namespace rovenda {

using bytes::sizeText;

namespace {

constexpr std::size_t chunk = 256 * 1024;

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

namespace {

const char* const crAloneText =
    "not a recording: its lines end in a carriage return alone (\\x0d), not in a line feed";

}  // namespace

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
            if (length > limits_.line) {
                // A file whose lines end in CR alone is one long line.
                const std::string_view head(start, limits_.line);
                if (!sawHeader_ && head.find('\r') != std::string_view::npos) fail(crAloneText);
                fail("a line longer than " + sizeText(limits_.line) + ", not a recording line");
            }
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
    if (at == 4 || at > 4 + maxDigits || read < lastRead_ || read > limits_.reads) return 0;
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

std::string RecordingParser::pastTheLastRead(std::uint64_t read) const {
    return "read " + std::to_string(read) + " is past the last a recording may reach (" +
           std::to_string(limits_.reads) + ")";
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
        if (line.starts_with("\xef\xbb\xbf"))
            fail(
                "not a recording: the first line must be \"rovenda-recording 1\", and this one "
                "starts with the bytes \\xef\\xbb\\xbf (a UTF-8 byte-order mark)");
        if (const auto cr = line.find('\r'); cr != std::string_view::npos && cr + 1 < line.size())
            fail(crAloneText);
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
        if (read > limits_.reads) fail(pastTheLastRead(read));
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
        if (read > limits_.reads) fail(pastTheLastRead(read));
        if (read < lastRead_) fail("the end lies before the last key");
        sawEnd_ = true;
        item.kind = RecordingItem::Kind::end;
        item.read = read;
    } else {
        fail("unknown item \"" + quoteBytes(name) + "\"");
    }
    return true;
}

}  // namespace rovenda
