#pragma once

// A press of a key of the PC's board (tests/support/pc_keyboard.h) as a browser on a US
// layout reports it: the event's `key` (what the layout types, or the key's name) and its
// `code` (the key's place), and the modifiers held.

#include <string>

#include "hosts/web/browser_keys.h"
#include "tests/support/pc_keyboard.h"

namespace rovenda::testing {

struct BrowserPress {
    std::string key;
    std::string code;
    BrowserModifiers mods;
};

// The name a keypad digit key has while it does not type its digit.
inline std::string keypadKeyName(const std::string& place) {
    static const std::pair<const char*, const char*> names[] = {
        {"Numpad7", "Home"},      {"Numpad8", "ArrowUp"},      {"Numpad9", "PageUp"},
        {"Numpad4", "ArrowLeft"}, {"Numpad5", "Clear"},        {"Numpad6", "ArrowRight"},
        {"Numpad1", "End"},       {"Numpad2", "ArrowDown"},    {"Numpad3", "PageDown"},
        {"Numpad0", "Insert"},    {"NumpadDecimal", "Delete"},
    };
    for (const auto& [code, name] : names)
        if (place == code) return name;
    return {};
}

// The keypad's digits type them while Num Lock is on, or off with Shift held.
inline bool typesDigit(const PcKeyRow& row, bool shift) {
    return !keypadKeyName(row.place).empty() && row.numLock != shift;
}

inline BrowserPress browserPress(const PcKeyRow& row, bool shift, bool ctrl, bool alt) {
    BrowserPress p{{}, row.place, {.shift = shift, .ctrl = ctrl, .alt = alt}};
    if (!keypadKeyName(row.place).empty())
        p.key = typesDigit(row, shift) ? std::string(1, row.lower) : keypadKeyName(row.place);
    else if (row.place == "NumpadEnter")
        p.key = "Enter";
    else if (row.lower != 0)
        // Ctrl and Alt leave the character as the layout types it, Shift counts.
        p.key = std::string(1, shift ? row.upper : row.lower);
    else
        p.key = row.place;  // Escape, Tab, F1, Home...: the key's name is its place's
    return p;
}

}  // namespace rovenda::testing
