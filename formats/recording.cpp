#include "formats/recording.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "services/errors.h"

namespace rovenda {

namespace {

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<std::uint64_t> parseCount(const std::string& s) {
    if (!allDigits(s) || s.size() > 18) return std::nullopt;
    return std::stoull(s);
}

std::optional<char> parseByte(const std::string& s) {
    if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
        !std::isxdigit(static_cast<unsigned char>(s[1])))
        return std::nullopt;
    return static_cast<char>(std::stoi(s, nullptr, 16));
}

}  // namespace

std::optional<std::int32_t> parseTimeText(const std::string& text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const std::string hh = text.substr(0, 2), mm = text.substr(3, 2), ss = text.substr(6, 2);
    if (!allDigits(hh) || !allDigits(mm) || !allDigits(ss)) return std::nullopt;
    const int h = std::stoi(hh), m = std::stoi(mm), s = std::stoi(ss);
    if (h > 24 || m > 59 || s > 59) return std::nullopt;
    // The clock shows 24:00:00 only as the rounding of the day's last half second.
    if (h == 24 && (m != 0 || s != 0)) return std::nullopt;
    if (h == 24) return 24 * 360000 - 50;
    return (h * 3600 + m * 60 + s) * 100;
}

Recording parseRecording(const std::string& text, const std::string& name) {
    Recording rec;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool sawHeader = false;
    bool sawEnd = false;
    std::uint64_t lastRead = 0;
    auto fail = [&](const std::string& what) {
        throw RecordingError(name + ":" + std::to_string(number) + ": " + what);
    };
    while (std::getline(in, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        if (!sawHeader) {
            if (words.size() != 2 || words[0] != "rovenda-recording")
                fail("not a recording: the first line must be \"rovenda-recording 1\"");
            if (words[1] != "1") fail("unsupported recording version " + words[1]);
            sawHeader = true;
            continue;
        }
        if (sawEnd) fail("\"end\" must be the last item");
        const std::string& item = words[0];
        if (item == "time") {
            if (words.size() != 2) fail("\"time\" takes one HH:MM:SS");
            const auto t = parseTimeText(words[1]);
            if (!t) fail("not a valid time of day: " + words[1]);
            rec.times.push_back(*t);
        } else if (item == "key") {
            if (words.size() != 3 && words.size() != 4) fail("a key is one or two bytes");
            const auto read = parseCount(words[1]);
            if (!read) fail("not a read number: " + words[1]);
            if (*read < lastRead) fail("read numbers go backwards");
            std::string bytes;
            for (std::size_t i = 2; i < words.size(); ++i) {
                const auto b = parseByte(words[i]);
                if (!b) fail("not a byte of two hex digits: " + words[i]);
                bytes += *b;
            }
            lastRead = *read;
            rec.keys.push_back({*read, bytes});
        } else if (item == "end") {
            if (words.size() != 2) fail("\"end\" takes one read number");
            const auto read = parseCount(words[1]);
            if (!read) fail("not a read number: " + words[1]);
            if (*read < lastRead) fail("the end lies before the last key");
            rec.end = *read;
            sawEnd = true;
        } else {
            fail("unknown item \"" + item + "\"");
        }
    }
    if (!sawHeader) throw RecordingError(name + ": empty file, not a recording");
    if (!sawEnd) throw RecordingError(name + ":" + std::to_string(number) + ": missing \"end\"");
    return rec;
}

Recording loadRecording(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RecordingError(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parseRecording(text.str(), path);
}

void ReplayScript::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    if (read >= recording_.end) throw ProgramExit{0};
    while (nextKey_ < recording_.keys.size() && recording_.keys[nextKey_].read <= read) {
        keyboard.push(recording_.keys[nextKey_].bytes);
        ++nextKey_;
    }
}

std::int32_t ReplayScript::timeOfDay() {
    if (nextTime_ >= recording_.times.size())
        throw RecordingExhausted("the recording has no time reading left");
    return recording_.times[nextTime_++];
}

RecordingWriter::RecordingWriter(std::FILE* out) : out_(out) {
    std::fputs("rovenda-recording 1\n", out_);
}

void RecordingWriter::keyEntered(std::uint64_t read, const std::string& key) {
    std::fprintf(out_, "key %llu", static_cast<unsigned long long>(read));
    for (unsigned char c : key) std::fprintf(out_, " %02x", c);
    std::fputc('\n', out_);
}

void RecordingWriter::timeRead(const std::string& text) { std::fprintf(out_, "time %s\n", text.c_str()); }

void RecordingWriter::finish(std::uint64_t readsMade) {
    std::fprintf(out_, "end %llu\n", static_cast<unsigned long long>(readsMade));
}

}  // namespace rovenda
