#include "hosts/window/sdl_keys.h"

namespace rovenda {

namespace {

std::string code(int c) { return std::string(1, static_cast<char>(c)); }

struct Modifiers {
    bool shift, ctrl, alt, numLock;
    PcModifiers pc() const { return {shift, ctrl, alt}; }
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
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return pcFunctionKey(1 + (sc - SDL_SCANCODE_F1), m.pc());
    if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12)
        return pcFunctionKey(11 + (sc - SDL_SCANCODE_F11), m.pc());
    return std::nullopt;
}

// The keypad types digits (as text) with Num Lock on, and with it off while Shift is held.
bool keypadTypesDigits(Modifiers m) { return m.numLock != m.shift; }

// The cursor and editing keys, and the keypad's while it types no digits, or with Ctrl.
std::optional<std::string> navigationKey(SDL_Scancode sc, Modifiers m) {
    struct Place {
        SDL_Scancode key, keypad;
        PcNavigationKey pc;
    };
    static constexpr Place places[] = {
        {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, PcNavigationKey::up},
        {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, PcNavigationKey::down},
        {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, PcNavigationKey::left},
        {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, PcNavigationKey::right},
        {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, PcNavigationKey::home},
        {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, PcNavigationKey::end},
        {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, PcNavigationKey::pageUp},
        {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, PcNavigationKey::pageDown},
        {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, PcNavigationKey::insert},
        {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, PcNavigationKey::del},
    };
    for (const Place& p : places) {
        if (sc == p.key) return pcNavigationKey(p.pc, m.pc());
        // Alt with the keypad builds a character code on the PC, which is not done here.
        if (sc == p.keypad && (!keypadTypesDigits(m) || m.ctrl))
            return pcNavigationKey(p.pc, {.ctrl = m.ctrl});
    }
    return std::nullopt;
}

// The keypad's centre (5 while it types no digit) and its operators, whose characters
// come as text unless Ctrl or Alt is held.
std::optional<std::string> keypadKey(SDL_Scancode sc, Modifiers m) {
    PcKeypadKey key{};
    switch (sc) {
    case SDL_SCANCODE_KP_5: key = PcKeypadKey::centre; break;
    case SDL_SCANCODE_KP_MULTIPLY: key = PcKeypadKey::multiply; break;
    case SDL_SCANCODE_KP_MINUS: key = PcKeypadKey::subtract; break;
    case SDL_SCANCODE_KP_PLUS: key = PcKeypadKey::add; break;
    case SDL_SCANCODE_KP_DIVIDE: key = PcKeypadKey::divide; break;
    default: return std::nullopt;
    }
    if (m.ctrl && m.alt) return std::nullopt;  // AltGr
    if (key == PcKeypadKey::centre ? keypadTypesDigits(m) && !m.ctrl : !m.ctrl && !m.alt)
        return std::nullopt;
    return pcKeypadKey(key, m.pc());
}

// The mark at a key's place on a US board, for the keys of marks and the space bar: Alt
// with them gives the key's scan code, whatever the layout types there.
std::optional<char> markAt(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    case SDL_SCANCODE_BACKSLASH: return '\\';
    case SDL_SCANCODE_SEMICOLON: return ';';
    case SDL_SCANCODE_APOSTROPHE: return '\'';
    case SDL_SCANCODE_GRAVE: return '`';
    case SDL_SCANCODE_COMMA: return ',';
    case SDL_SCANCODE_PERIOD: return '.';
    case SDL_SCANCODE_SLASH: return '/';
    case SDL_SCANCODE_SPACE: return ' ';
    default: return std::nullopt;
    }
}

// Alt with a letter, a digit, a mark or the space bar.
std::optional<std::string> altKey(const SDL_Keysym& key) {
    if (const auto letter = letterOf(key)) return pcAltKey(*letter);
    if (const auto digit = digitOf(key)) return pcAltKey(static_cast<char>('0' + *digit));
    if (key.sym == SDLK_MINUS) return pcAltKey('-');
    if (key.sym == SDLK_EQUALS) return pcAltKey('=');
    if (const auto mark = markAt(key.scancode)) return pcAltKey(*mark);
    return std::nullopt;
}

// Ctrl with a letter (its control code) and the few other keys that have one.
std::optional<std::string> ctrlKey(const SDL_Keysym& key) {
    if (const auto letter = letterOf(key)) return pcCtrlKey(*letter);
    switch (key.sym) {
    case SDLK_LEFTBRACKET: return pcCtrlKey('[');
    case SDLK_BACKSLASH: return pcCtrlKey('\\');
    case SDLK_RIGHTBRACKET: return pcCtrlKey(']');
    case SDLK_MINUS: return pcCtrlKey('-');
    case SDLK_6: return pcCtrlKey('6');
    case SDLK_2: return pcCtrlKey('2');
    case SDLK_SPACE: return pcCtrlKey(' ');
    default: return std::nullopt;
    }
}

std::optional<std::string> controlKey(SDL_Keycode sym, Modifiers m) {
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return pcControlKey(PcControlKey::enter, m.pc());
    case SDLK_BACKSPACE: return pcControlKey(PcControlKey::backspace, m.pc());
    case SDLK_TAB: return pcControlKey(PcControlKey::tab, m.pc());
    case SDLK_ESCAPE: return pcControlKey(PcControlKey::escape, m.pc());
    default: return std::nullopt;
    }
}

// A key that stands for a character on the layout, or one of the keypad's, and so may
// bring text along.
bool bringsText(const SDL_Keysym& key) {
    return (key.sym >= 0x20 && (key.sym & SDLK_SCANCODE_MASK) == 0) ||
           (key.scancode >= SDL_SCANCODE_KP_DIVIDE && key.scancode <= SDL_SCANCODE_KP_PERIOD);
}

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
    if (auto k = keypadKey(key.scancode, m)) return k;
    // Ctrl and Alt together is AltGr on some systems: its characters come as text.
    if (!combination(key)) return std::nullopt;
    return m.alt ? altKey(key) : ctrlKey(key);
}

bool isFullscreenToggle(const SDL_Keysym& key) {
    return (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0;
}

void KeyReader::keyDown(const SDL_Keysym& key, std::vector<std::string>& keys) {
    const auto k = pcKeyOf(key);
    if (k) keys.push_back(*k);
    // The text that may follow belongs to this press, which the key string stands for
    // or which a PC would not type.
    dropNextText_ = bringsText(key) && (k || combination(key));
}

void KeyReader::desktopRepeat(const SDL_Keysym& key) {
    // A key without a key string of its own types its character as text; a combination
    // may bring text along too (see keyDown).
    dropNextText_ = !pcKeyOf(key) || bringsText(key);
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
