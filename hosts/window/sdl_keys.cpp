#include "hosts/window/sdl_keys.h"

#include <array>
#include <cstdint>

namespace rovenda {

namespace {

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

struct Modifiers {
    bool shift, ctrl, alt, numLock;
};

// Only the left Alt makes Alt combinations: the right one is AltGr on many layouts,
// whose characters must come through as text.
Modifiers modifiersOf(const SDL_Keysym& key) {
    const auto m = key.mod;
    return {(m & KMOD_SHIFT) != 0, (m & KMOD_CTRL) != 0, (m & KMOD_LALT) != 0, (m & KMOD_NUM) != 0};
}

// The letter a key stands for: the layout's, else the one at its place on a US board
// (for layouts without Latin letters).
std::optional<char> letterOf(const SDL_Keysym& key) {
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return static_cast<char>(key.sym);
    if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return static_cast<char>('a' + (key.scancode - SDL_SCANCODE_A));
    return std::nullopt;
}

std::optional<int> digitOf(const SDL_Keysym& key) {
    if (key.sym >= SDLK_0 && key.sym <= SDLK_9) return key.sym - SDLK_0;
    if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_9)
        return 1 + (key.scancode - SDL_SCANCODE_1);
    if (key.scancode == SDL_SCANCODE_0) return 0;
    return std::nullopt;
}

// F1 to F10 and F11, F12, plain and with Shift, Ctrl or Alt.
std::optional<std::string> functionKey(SDL_Scancode sc, Modifiers m) {
    int n;
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        n = sc - SDL_SCANCODE_F1;
    else if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12)
        n = 10 + (sc - SDL_SCANCODE_F11);
    else
        return std::nullopt;
    if (n < 10) {
        const int base = m.alt ? 0x68 : m.ctrl ? 0x5E : m.shift ? 0x54 : 0x3B;
        return extended(base + n);
    }
    const int base = m.alt ? 0x8B : m.ctrl ? 0x89 : m.shift ? 0x87 : 0x85;
    return extended(base + (n - 10));
}

// The cursor and editing keys, and the keypad's when Num Lock is off (with it on, the
// keypad types digits, which come as text).
std::optional<std::string> navigationKey(SDL_Scancode sc, Modifiers m) {
    struct Place {
        SDL_Scancode key, keypad;
        int plain, withCtrl;
    };
    static constexpr Place places[] = {
        {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, 0x48, 0x48},
        {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, 0x50, 0x50},
        {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, 0x4B, 0x73},
        {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, 0x4D, 0x74},
        {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, 0x47, 0x77},
        {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, 0x4F, 0x75},
        {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, 0x49, 0x84},
        {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, 0x51, 0x76},
        {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, 0x52, 0x52},
        {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, 0x53, 0x53},
    };
    for (const Place& p : places) {
        if (sc == p.key || (sc == p.keypad && !m.numLock))
            return extended(m.ctrl ? p.withCtrl : p.plain);
    }
    return std::nullopt;
}

// Alt with a letter, a digit, minus or equals.
std::optional<std::string> altKey(const SDL_Keysym& key) {
    if (const auto letter = letterOf(key))
        return extended(letterScanCodes[static_cast<std::size_t>(*letter - 'a')]);
    if (const auto digit = digitOf(key)) return extended(*digit == 0 ? 0x81 : 0x77 + *digit);
    if (key.sym == SDLK_MINUS) return extended(0x82);
    if (key.sym == SDLK_EQUALS) return extended(0x83);
    return std::nullopt;
}

// Ctrl with a letter (its control code) and the few other keys that have one.
std::optional<std::string> ctrlKey(const SDL_Keysym& key) {
    if (const auto letter = letterOf(key)) return code(*letter - 'a' + 1);
    switch (key.sym) {
    case SDLK_LEFTBRACKET: return code(0x1B);
    case SDLK_BACKSLASH: return code(0x1C);
    case SDLK_RIGHTBRACKET: return code(0x1D);
    case SDLK_MINUS: return code(0x1F);
    case SDLK_6: return code(0x1E);
    case SDLK_2: return extended(0x03);
    default: return std::nullopt;
    }
}

std::optional<std::string> controlKey(SDL_Keycode sym, Modifiers m) {
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return code(m.ctrl ? 0x0A : 0x0D);
    case SDLK_BACKSPACE: return code(m.ctrl ? 0x7F : 0x08);
    case SDLK_TAB: return m.shift ? extended(0x0F) : code(0x09);
    case SDLK_ESCAPE: return code(0x1B);
    default: return std::nullopt;
    }
}

// A key that stands for a character on the layout, and so may bring text along.
bool characterKey(SDL_Keycode sym) { return sym >= 0x20 && (sym & SDLK_SCANCODE_MASK) == 0; }

// Ctrl or the left Alt held: on the PC such a press never types a character.
bool combination(const SDL_Keysym& key) {
    const Modifiers m = modifiersOf(key);
    return (m.alt && !m.ctrl) || (m.ctrl && !m.alt && (key.mod & KMOD_RALT) == 0);
}

// Decodes one UTF-8 sequence at text[i]; U+FFFD for a broken one.
char32_t nextCharacter(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i++);
    int more = lead < 0x80             ? 0
               : (lead & 0xE0) == 0xC0 ? 1
               : (lead & 0xF0) == 0xE0 ? 2
               : (lead & 0xF8) == 0xF0 ? 3
                                       : -1;
    if (more < 0) return 0xFFFD;
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    for (; more > 0; --more) {
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (byte(i++) & 0x3F);
    }
    return c;
}

}  // namespace

std::optional<std::string> pcKeyOf(const SDL_Keysym& key) {
    const Modifiers m = modifiersOf(key);
    if (auto k = controlKey(key.sym, m)) return k;
    if (auto k = functionKey(key.scancode, m)) return k;
    if (auto k = navigationKey(key.scancode, m)) return k;
    // Ctrl and Alt together is AltGr on some systems: its characters come as text.
    if (!combination(key)) return std::nullopt;
    return m.alt ? altKey(key) : ctrlKey(key);
}

std::optional<unsigned char> pcCharacterOf(char32_t character) {
    if (character >= 0x20 && character < 0x7F) return static_cast<unsigned char>(character);
    for (std::size_t i = 0; i < upperHalf.size(); ++i)
        if (upperHalf[i] == character) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

bool isFullscreenToggle(const SDL_Keysym& key) {
    return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0;
}

void KeyReader::keyDown(const SDL_Keysym& key, std::vector<std::string>& keys) {
    const auto k = pcKeyOf(key);
    if (k) keys.push_back(*k);
    // The text that may follow belongs to this press, which a PC would not type.
    dropNextText_ = characterKey(key.sym) && combination(key);
}

void KeyReader::text(std::string_view utf8, std::vector<std::string>& keys) {
    if (dropNextText_) {
        dropNextText_ = false;
        return;
    }
    for (std::size_t i = 0; i < utf8.size();) {
        if (const auto c = pcCharacterOf(nextCharacter(utf8, i))) keys.push_back(code(*c));
    }
}

}  // namespace rovenda
