/*
 * Turns a key with its modifiers into the string that goes into the keyboard buffer: a single byte
 * for a key with a character or control code, or a zero byte followed by a second code for the
 * rest. Each public function covers one group of keys and builds its result through the two small
 * helpers below, so no result is longer than the two bytes Keyboard::push accepts. Nothing here
 * keeps state, and the functions can be called in any order. Where several modifiers are held, Alt
 * is tested before Ctrl and Ctrl before Shift.
 */
#include "services/pc_keys.h"

#include <array>
#include <cstdint>

namespace rovenda {

namespace {

// The braces list the two characters, so the leading zero byte counts towards the length; built
// from a C string, the result would be empty.
std::string extended(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }
std::string code(int c) { return std::string(1, static_cast<char>(c)); }

// PC scan codes of the letter keys a to z.
constexpr std::array<std::uint8_t, 26> letterScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Code page 437 from 0x80 on, as Unicode.
constexpr std::array<char16_t, 128> upperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

std::string pcControlKey(PcControlKey key, PcModifiers m) {
    switch (key) {
    case PcControlKey::enter: return m.alt ? extended(0x1C) : code(m.ctrl ? 0x0A : 0x0D);
    case PcControlKey::backspace: return m.alt ? extended(0x0E) : code(m.ctrl ? 0x7F : 0x08);
    case PcControlKey::tab:
        return m.alt     ? extended(0xA5)
               : m.ctrl  ? extended(0x94)
               : m.shift ? extended(0x0F)
                         : code(0x09);
    case PcControlKey::escape: return m.alt ? extended(0x01) : code(0x1B);
    }
    // Reached only by a value outside the four enumerators, which then gives the same byte as
    // plain Escape.
    return code(0x1B);
}

std::optional<std::string> pcFunctionKey(int number, PcModifiers m) {
    if (number < 1 || number > 12) return std::nullopt;
    const int n = number - 1;
    // The first ten keys run on from one base per modifier: Shift with F3 has n = 2 and gives 0x54
    // + 2 = 0x56.
    if (n < 10) return extended((m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B) + n);
    // F11 and F12 don't continue those runs and have bases of their own: Ctrl with F12 has n = 11
    // and gives 0x89 + 1 = 0x8A.
    return extended((m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85) + (n - 10));
}

std::string pcNavigationKey(PcNavigationKey key, PcModifiers m) {
    struct Codes {
        int plain, withCtrl, withAlt;
    };
    // The rows are indexed by the enumerator's value, so they must stay in the order of
    // PcNavigationKey.
    static constexpr Codes codes[] = {
        {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D},
        {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1},
        {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
    };
    const Codes& c = codes[static_cast<int>(key)];
    return extended(m.alt ? c.withAlt : m.ctrl ? c.withCtrl : c.plain);
}

std::optional<std::string> pcKeypadKey(PcKeypadKey key, PcModifiers m) {
    struct Codes {
        char character;  // 0: a code of its own
        int plain, withCtrl, withAlt;
    };
    // Rows in the order of PcKeypadKey. A 0 marks a missing entry: the centre has no character and
    // no Alt code, and the operators' plain code is never read because their character is used
    // instead.
    static constexpr Codes codes[] = {
        {0, 0x4C, 0x8F, 0},   {'*', 0, 0x96, 0x37}, {'-', 0, 0x8E, 0x4A},
        {'+', 0, 0x90, 0x4E}, {'/', 0, 0x95, 0xA4},
    };
    const Codes& c = codes[static_cast<int>(key)];
    if (m.alt) return c.withAlt != 0 ? std::optional(extended(c.withAlt)) : std::nullopt;
    if (m.ctrl) return extended(c.withCtrl);
    return c.character != 0 ? code(c.character) : extended(c.plain);
}

// Letters match in lower case only; a capital falls through to the default and gives nothing.
std::optional<std::string> pcAltKey(char key) {
    if (key >= 'a' && key <= 'z')
        return extended(letterScanCodes[static_cast<std::size_t>(key - 'a')]);
    // Zero comes after nine in the codes, not before one: '1' gives 0x78, '9' gives 0x80 and '0'
    // gives 0x81.
    if (key == '0') return extended(0x81);
    if (key >= '1' && key <= '9') return extended(0x77 + (key - '0'));
    switch (key) {
    case ' ': return code(' ');
    case '-': return extended(0x82);
    case '=': return extended(0x83);
    case '[': return extended(0x1A);
    case ']': return extended(0x1B);
    case '\\': return extended(0x2B);
    case ';': return extended(0x27);
    case '\'': return extended(0x28);
    case '`': return extended(0x29);
    case ',': return extended(0x33);
    case '.': return extended(0x34);
    case '/': return extended(0x35);
    default: return std::nullopt;
    }
}

std::optional<std::string> pcCtrlKey(char key) {
    // The letter's place in the alphabet is its code, so 'm' gives 13, the same byte as plain
    // Enter.
    if (key >= 'a' && key <= 'z') return code(key - 'a' + 1);
    switch (key) {
    case ' ': return code(' ');
    case '[': return code(0x1B);
    case '\\': return code(0x1C);
    case ']': return code(0x1D);
    case '-': return code(0x1F);
    case '6': return code(0x1E);
    case '2': return extended(0x03);
    default: return std::nullopt;
    }
}

std::optional<unsigned char> pcCharacterOf(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return static_cast<unsigned char>(character);
    // The index in the table plus 0x80 is the byte: U+00E9 stands at index 2 and gives 0x82.
    // Control characters and 0x7F are not in the table, so they end with nothing.
    for (std::size_t i = 0; i < upperHalf.size(); ++i)
        if (upperHalf[i] == character) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

}  // namespace rovenda
