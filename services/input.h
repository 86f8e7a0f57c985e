#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/machine.h"

namespace rovenda {

// One keyboard read: the oldest waiting key string, or "" at once when none is waiting;
// into `key` (which keeps its room), or as the result. In the header, as the game's paddle
// makes one a flight step.
inline void readKey(Machine& m, std::string& key) {
    m.host.deliverKeys(m.keyboard.readsMade(), m.keyboard);
    m.keyboard.read(key);
    if (key.empty()) m.host.hold(m.screen);
}
inline std::string readKey(Machine& m) {
    std::string key;
    readKey(m, key);
    return key;
}

// Whether two key strings are the same: compared in place, as they are one or two bytes.
inline bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 2) return a == b;
    return a.empty() || (a[0] == b[0] && (a.size() == 1 || a[1] == b[1]));
}

// Waits for the next key, however long, while telling the host which of the game's keys
// is being chosen (Host::keyChoice), until it comes or the wait unwinds.
std::string readChosenKey(Machine& m, KeyChoice which);

// Prints the prompt and "? ", reads a line typed with echo (Backspace edits, Enter ends;
// the echo wraps and scrolls as printing does, and the entry may be of any length) and
// returns the number in it; asks again after "Redo from start" until the entry holds one
// number.
float readNumber(Machine& m, std::string_view prompt);

// The number at the start of `text` as the number prompt reads it, and how many
// characters it took; nothing when the text does not start with a number.
struct ParsedNumber {
    float value = 0;
    std::size_t length = 0;
};
std::optional<ParsedNumber> parseNumber(std::string_view text);

// The whole entry of the number prompt: blanks, then one number that ends the entry; or
// only blanks (0). Nothing when anything else is there, a blank after the number too.
std::optional<float> parseEntry(std::string_view entry);

// The number at the start of the text after any blanks, read as the number prompt reads
// it; 0 when none.
float numericValue(std::string_view text);

}  // namespace rovenda
