#include "services/input.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "services/text.h"

namespace rovenda {

namespace {

constexpr unsigned char backspace = 0x08;
constexpr unsigned char enter = 0x0D;
constexpr unsigned char rubout = 0x7F;

bool isBlank(char c) { return c == ' '; }

std::optional<ParsedNumber> parsePrefixed(std::string_view text) {
    // "&H" hexadecimal or "&O" octal: a 16-bit word, read as signed. An "&" without one
    // of the two letters starts no number.
    if (text.size() < 2) return std::nullopt;
    int base;
    if (text[1] == 'H' || text[1] == 'h')
        base = 16;
    else if (text[1] == 'O' || text[1] == 'o')
        base = 8;
    else
        return std::nullopt;
    std::size_t i = 2;
    const std::size_t digitsStart = i;
    unsigned long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        else
            break;
        if (digit >= base) break;
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
        if (value > 0xFFFF) return std::nullopt;
    }
    if (i == digitsStart) return std::nullopt;
    const long word =
        value >= 0x8000 ? static_cast<long>(value) - 0x10000 : static_cast<long>(value);
    return ParsedNumber{static_cast<float>(word), i};
}

// Blanks the character echoed just before the cursor and puts the cursor there. Right
// after a wrap that character is the last of the row above. One that has scrolled off
// the top of the window is gone from the screen already.
void eraseBehindCursor(Machine& m) {
    Screen& screen = m.screen;
    int row = screen.cursorRow();
    int column = screen.cursorColumn();
    if (column > 1) {
        --column;
    } else if (row > 1) {
        --row;
        column = screen.columns();
    } else {
        return;
    }
    screen.setCursor(row, column);
    printText(m, " ");
    screen.setCursor(row, column);
}

}  // namespace

std::optional<ParsedNumber> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text[0] == '&') return parsePrefixed(text);

    std::size_t i = 0;
    std::string normal;
    if (text[i] == '+' || text[i] == '-') normal += text[i++];
    std::size_t mantissaDigits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        normal += text[i++];
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == '.') {
        normal += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            normal += text[i++];
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return std::nullopt;
    // An exponent counts only when digits follow its letter (and optional sign).
    if (i < text.size() && std::strchr("EeDd", text[i]) != nullptr) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        const std::size_t expDigits = j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            exponent += text[j++];
        if (j > expDigits) {
            normal += exponent;
            i = j;
        }
    }
    // Straight from the decimal text to the nearest single: one rounding only.
    const float value = std::strtof(normal.c_str(), nullptr);
    if (std::isinf(value)) return std::nullopt;
    return ParsedNumber{value, i};
}

std::optional<float> parseEntry(std::string_view entry) {
    std::size_t i = 0;
    while (i < entry.size() && isBlank(entry[i])) ++i;
    if (i == entry.size()) return 0.0f;
    const auto number = parseNumber(entry.substr(i));
    // The number must end the entry: a blank behind it is something more, too.
    if (!number || i + number->length != entry.size()) return std::nullopt;
    return number->value;
}

float numericValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    const auto number = parseNumber(text.substr(i));
    return number ? number->value : 0.0f;
}

std::string readChosenKey(Machine& m, KeyChoice which) {
    // As the line below: the host hears the end however the wait ends.
    struct Choosing {
        Host& host;
        Choosing(Host& h, KeyChoice w) : host(h) { host.keyChoice(w); }
        ~Choosing() { host.keyChoice(KeyChoice::none); }
        Choosing(const Choosing&) = delete;
        Choosing& operator=(const Choosing&) = delete;
    } choosing(m.host, which);
    for (;;) {
        std::string key = readKey(m);
        if (!key.empty()) return key;
    }
}

float readNumber(Machine& m, std::string_view prompt) {
    // The host hears when the line starts and when it ends, however it ends: a stop or
    // an end of the run unwinds through here.
    struct LineEntry {
        Host& host;
        explicit LineEntry(Host& h) : host(h) { host.lineEntry(true); }
        ~LineEntry() { host.lineEntry(false); }
        LineEntry(const LineEntry&) = delete;
        LineEntry& operator=(const LineEntry&) = delete;
    } line(m.host);
    for (;;) {
        printText(m, prompt);
        printText(m, "? ");
        // The whole entry is kept, however long: every character costs a key from the
        // host, so it never holds more than was typed.
        std::string entry;
        for (;;) {
            const std::string key = readKey(m);
            if (key.size() != 1) continue;
            const auto c = static_cast<unsigned char>(key[0]);
            if (c == enter) break;
            if (c == backspace) {
                if (entry.empty()) continue;
                entry.pop_back();
                eraseBehindCursor(m);
                continue;
            }
            // The other control codes edit nothing and are not part of a number.
            if (c < 0x20 || c == rubout) continue;
            entry += key;
            printText(m, key);
        }
        if (const auto value = parseEntry(entry)) return *value;
        printLineEnd(m);
        printText(m, "Redo from start");
        printLineEnd(m);
    }
}

}  // namespace rovenda
