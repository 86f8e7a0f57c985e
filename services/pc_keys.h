#pragma once

#include <optional>
#include <string>

namespace rovenda {

// The PC keyboard's keys that bring no character of their own, as its BIOS puts them
// into the keyboard buffer: the key strings a host gives for them, whatever its own key
// events look like. Ordinary characters come as their byte in code page 437.

struct PcModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

enum class PcControlKey { enter, backspace, tab, escape };
enum class PcNavigationKey { up, down, left, right, home, end, pageUp, pageDown, insert, del };

// The keypad's keys that are not also cursor or editing keys: its centre (5 with Num Lock
// off) and the four operators.
enum class PcKeypadKey { centre, multiply, subtract, add, divide };

// Enter, Backspace, Tab and Escape: their codes (Shift, Ctrl and Alt change some).
std::string pcControlKey(PcControlKey key, PcModifiers m);
// F1 to F12, plain or with Shift, Ctrl or Alt; nothing for another number.
std::optional<std::string> pcFunctionKey(int number, PcModifiers m);
// The cursor and editing keys, plain or with Ctrl or Alt (Shift changes nothing). The
// keypad's (Num Lock off) are the same keys, but Alt with them builds a character code on
// the PC, which no host does: pass them Ctrl alone.
std::string pcNavigationKey(PcNavigationKey key, PcModifiers m);
// The keypad's centre and operators: plain (and with Shift) the operator's character, or
// the centre's code; with Ctrl or Alt their own codes. Nothing for Alt with the centre.
std::optional<std::string> pcKeypadKey(PcKeypadKey key, PcModifiers m);
// Alt with a letter a to z, a digit, a blank, or one of - = [ ] \\ ; ' ` , . /; nothing
// for another key.
std::optional<std::string> pcAltKey(char key);
// Ctrl with a letter a to z (its control code), a blank, or '[', '\\', ']', '-', '6',
// '2'.
std::optional<std::string> pcCtrlKey(char key);

// The byte the PC's character set (code page 437) has for a character; nothing when it
// has none. Printable ASCII stands for itself.
std::optional<unsigned char> pcCharacterOf(char32_t character);

}  // namespace rovenda
