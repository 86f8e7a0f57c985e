#pragma once

// The PC's keyboard (the enhanced board of 101 keys) as its BIOS fills the keyboard
// buffer: every key, plain and with Shift, Ctrl or Alt held, and the keypad with Num Lock
// off and on. Written out from the board's own code tables (a character code and a scan
// code for each press), not from our key tables, so that both hosts' tables are held to
// it: a press whose character code is not 0 is that one byte, one whose character code is
// 0 is 0 and the scan code, and a press the BIOS puts nothing in the buffer for is none.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rovenda::testing {

struct PcKeyCell {
    enum Kind {
        key,      // these bytes enter the buffer
        none,     // nothing enters it
        host,     // the host's own key (Alt+Enter: fullscreen), which the game never sees
        compose,  // Alt with a keypad digit: the PC builds a character code from the
                  // digits typed while Alt is held; no host builds it (left unchecked)
    };
    Kind kind = none;
    std::string bytes;
};

inline PcKeyCell ch(int code) { return {PcKeyCell::key, std::string(1, static_cast<char>(code))}; }
inline PcKeyCell ext(int scan) {
    return {PcKeyCell::key, std::string{'\0', static_cast<char>(scan)}};
}
inline const PcKeyCell noKey{PcKeyCell::none, {}};
inline const PcKeyCell hostKey{PcKeyCell::host, {}};
inline const PcKeyCell composed{PcKeyCell::compose, {}};

struct PcKeyRow {
    // The key's place, by the name browsers give it (KeyA, Digit1, Numpad7...).
    std::string place;
    // Its legends on a US board, for a key that types characters (0 for one that does
    // not): what it types plain and with Shift.
    char lower = 0;
    char upper = 0;
    // A keypad row holds for this state of Num Lock; the other keys do not care.
    bool numLock = false;
    PcKeyCell plain, shift, ctrl, alt;
};

// A letter key: its character, its capital, its control code, and Alt as its scan code.
inline PcKeyRow letter(const std::string& place, char c, int scan) {
    return {place,           c,        static_cast<char>(c - 'a' + 'A'),
            false,           ch(c),    ch(c - 'a' + 'A'),
            ch(c - 'a' + 1), ext(scan)};
}

inline const std::vector<PcKeyRow>& pcKeyboard() {
    static const std::vector<PcKeyRow> rows = [] {
        std::vector<PcKeyRow> r = {
            // The top row.
            {"Escape", 0, 0, false, ch(0x1B), ch(0x1B), ch(0x1B), ext(0x01)},
            {"Backquote", '`', '~', false, ch('`'), ch('~'), noKey, ext(0x29)},
            {"Digit1", '1', '!', false, ch('1'), ch('!'), noKey, ext(0x78)},
            {"Digit2", '2', '@', false, ch('2'), ch('@'), ext(0x03), ext(0x79)},
            {"Digit3", '3', '#', false, ch('3'), ch('#'), noKey, ext(0x7A)},
            {"Digit4", '4', '$', false, ch('4'), ch('$'), noKey, ext(0x7B)},
            {"Digit5", '5', '%', false, ch('5'), ch('%'), noKey, ext(0x7C)},
            {"Digit6", '6', '^', false, ch('6'), ch('^'), ch(0x1E), ext(0x7D)},
            {"Digit7", '7', '&', false, ch('7'), ch('&'), noKey, ext(0x7E)},
            {"Digit8", '8', '*', false, ch('8'), ch('*'), noKey, ext(0x7F)},
            {"Digit9", '9', '(', false, ch('9'), ch('('), noKey, ext(0x80)},
            {"Digit0", '0', ')', false, ch('0'), ch(')'), noKey, ext(0x81)},
            {"Minus", '-', '_', false, ch('-'), ch('_'), ch(0x1F), ext(0x82)},
            {"Equal", '=', '+', false, ch('='), ch('+'), noKey, ext(0x83)},
            {"Backspace", 0, 0, false, ch(0x08), ch(0x08), ch(0x7F), ext(0x0E)},
            {"Tab", 0, 0, false, ch(0x09), ext(0x0F), ext(0x94), ext(0xA5)},
            {"BracketLeft", '[', '{', false, ch('['), ch('{'), ch(0x1B), ext(0x1A)},
            {"BracketRight", ']', '}', false, ch(']'), ch('}'), ch(0x1D), ext(0x1B)},
            {"Backslash", '\\', '|', false, ch('\\'), ch('|'), ch(0x1C), ext(0x2B)},
            {"Enter", 0, 0, false, ch(0x0D), ch(0x0D), ch(0x0A), hostKey},
            {"Semicolon", ';', ':', false, ch(';'), ch(':'), noKey, ext(0x27)},
            {"Quote", '\'', '"', false, ch('\''), ch('"'), noKey, ext(0x28)},
            {"Comma", ',', '<', false, ch(','), ch('<'), noKey, ext(0x33)},
            {"Period", '.', '>', false, ch('.'), ch('>'), noKey, ext(0x34)},
            {"Slash", '/', '?', false, ch('/'), ch('?'), noKey, ext(0x35)},
            {"Space", ' ', ' ', false, ch(' '), ch(' '), ch(' '), ch(' ')},
            // The function keys: F1 to F10 from 3B, 54, 5E and 68 on; F11 and F12 apart.
            {"F11", 0, 0, false, ext(0x85), ext(0x87), ext(0x89), ext(0x8B)},
            {"F12", 0, 0, false, ext(0x86), ext(0x88), ext(0x8A), ext(0x8C)},
            // The cursor and editing keys beside the keypad: Shift changes nothing.
            {"Insert", 0, 0, false, ext(0x52), ext(0x52), ext(0x92), ext(0xA2)},
            {"Delete", 0, 0, false, ext(0x53), ext(0x53), ext(0x93), ext(0xA3)},
            {"Home", 0, 0, false, ext(0x47), ext(0x47), ext(0x77), ext(0x97)},
            {"End", 0, 0, false, ext(0x4F), ext(0x4F), ext(0x75), ext(0x9F)},
            {"PageUp", 0, 0, false, ext(0x49), ext(0x49), ext(0x84), ext(0x99)},
            {"PageDown", 0, 0, false, ext(0x51), ext(0x51), ext(0x76), ext(0xA1)},
            {"ArrowUp", 0, 0, false, ext(0x48), ext(0x48), ext(0x8D), ext(0x98)},
            {"ArrowDown", 0, 0, false, ext(0x50), ext(0x50), ext(0x91), ext(0xA0)},
            {"ArrowLeft", 0, 0, false, ext(0x4B), ext(0x4B), ext(0x73), ext(0x9B)},
            {"ArrowRight", 0, 0, false, ext(0x4D), ext(0x4D), ext(0x74), ext(0x9D)},
        };
        // Row by row, the letters with their scan codes.
        const char* const letters[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        const int firstScan[] = {0x10, 0x1E, 0x2C};
        for (int row = 0; row < 3; ++row)
            for (int i = 0; letters[row][i] != 0; ++i) {
                const char c = letters[row][i];
                r.push_back(letter(std::string("Key") + static_cast<char>(c - 'a' + 'A'), c,
                                   firstScan[row] + i));
            }
        for (int n = 1; n <= 10; ++n) {
            r.push_back({"F" + std::to_string(n), 0, 0, false, ext(0x3A + n), ext(0x53 + n),
                         ext(0x5D + n), ext(0x67 + n)});
        }
        // The keypad: with Num Lock off its digits are the cursor and editing keys (Shift
        // types the digit), with it on the digits (Shift gives the key); Ctrl is the
        // cursor key's Ctrl code either way.
        struct Pad {
            const char* place;
            char digit;
            int scan, ctrlScan;
        };
        static constexpr Pad pads[] = {
            {"Numpad7", '7', 0x47, 0x77},       {"Numpad8", '8', 0x48, 0x8D},
            {"Numpad9", '9', 0x49, 0x84},       {"Numpad4", '4', 0x4B, 0x73},
            {"Numpad5", '5', 0x4C, 0x8F},       {"Numpad6", '6', 0x4D, 0x74},
            {"Numpad1", '1', 0x4F, 0x75},       {"Numpad2", '2', 0x50, 0x91},
            {"Numpad3", '3', 0x51, 0x76},       {"Numpad0", '0', 0x52, 0x92},
            {"NumpadDecimal", '.', 0x53, 0x93},
        };
        for (const Pad& p : pads) {
            r.push_back({p.place, p.digit, p.digit, false, ext(p.scan), ch(p.digit),
                         ext(p.ctrlScan), composed});
            r.push_back({p.place, p.digit, p.digit, true, ch(p.digit), ext(p.scan), ext(p.ctrlScan),
                         composed});
        }
        // The keypad's other keys, the same with Num Lock off and on.
        for (const bool lock : {false, true}) {
            r.push_back({"NumpadMultiply", '*', '*', lock, ch('*'), ch('*'), ext(0x96), ext(0x37)});
            r.push_back({"NumpadSubtract", '-', '-', lock, ch('-'), ch('-'), ext(0x8E), ext(0x4A)});
            r.push_back({"NumpadAdd", '+', '+', lock, ch('+'), ch('+'), ext(0x90), ext(0x4E)});
            r.push_back({"NumpadDivide", '/', '/', lock, ch('/'), ch('/'), ext(0x95), ext(0xA4)});
            r.push_back({"NumpadEnter", 0, 0, lock, ch(0x0D), ch(0x0D), ch(0x0A), hostKey});
        }
        return r;
    }();
    return rows;
}

// The modifiers of one column of the table.
struct PcKeyColumn {
    const char* name;
    bool shift, ctrl, alt;
    PcKeyCell PcKeyRow::*cell;
};
inline constexpr PcKeyColumn pcKeyColumns[] = {
    {"plain", false, false, false, &PcKeyRow::plain},
    {"Shift", true, false, false, &PcKeyRow::shift},
    {"Ctrl", false, true, false, &PcKeyRow::ctrl},
    {"Alt", false, false, true, &PcKeyRow::alt},
};

}  // namespace rovenda::testing
