#include "hosts/web/browser_keys.h"

#include <array>
#include <utility>

#include "services/pc_keys.h"

namespace rovenda {

namespace {

// The one code point of `text`, if it is exactly one (a key's name or its character).
std::optional<char32_t> onlyCharacter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    if (length == 0 || text.size() != length) return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return c;
}

std::optional<PcControlKey> controlKeyNamed(std::string_view key) {
    if (key == "Enter") return PcControlKey::enter;
    if (key == "Backspace") return PcControlKey::backspace;
    if (key == "Tab") return PcControlKey::tab;
    if (key == "Escape") return PcControlKey::escape;
    return std::nullopt;
}

// By name: the keypad's keys come by these names too when Num Lock is off (with it on
// they type digits).
std::optional<PcNavigationKey> navigationKeyNamed(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, PcNavigationKey>, 10> names = {{
        {"ArrowUp", PcNavigationKey::up},
        {"ArrowDown", PcNavigationKey::down},
        {"ArrowLeft", PcNavigationKey::left},
        {"ArrowRight", PcNavigationKey::right},
        {"Home", PcNavigationKey::home},
        {"End", PcNavigationKey::end},
        {"PageUp", PcNavigationKey::pageUp},
        {"PageDown", PcNavigationKey::pageDown},
        {"Insert", PcNavigationKey::insert},
        {"Delete", PcNavigationKey::del},
    }};
    for (const auto& [name, pc] : names)
        if (key == name) return pc;
    return std::nullopt;
}

// The keypad's digit keys by their place, as the cursor and editing keys they are while
// they do not type digits.
std::optional<PcNavigationKey> keypadNavigation(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, PcNavigationKey>, 10> places = {{
        {"Numpad8", PcNavigationKey::up},
        {"Numpad2", PcNavigationKey::down},
        {"Numpad4", PcNavigationKey::left},
        {"Numpad6", PcNavigationKey::right},
        {"Numpad7", PcNavigationKey::home},
        {"Numpad1", PcNavigationKey::end},
        {"Numpad9", PcNavigationKey::pageUp},
        {"Numpad3", PcNavigationKey::pageDown},
        {"Numpad0", PcNavigationKey::insert},
        {"NumpadDecimal", PcNavigationKey::del},
    }};
    for (const auto& [place, pc] : places)
        if (code == place) return pc;
    return std::nullopt;
}

// The keypad's centre (by its place) and its operators.
std::optional<PcKeypadKey> keypadKey(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, PcKeypadKey>, 5> places = {{
        {"Numpad5", PcKeypadKey::centre},
        {"NumpadMultiply", PcKeypadKey::multiply},
        {"NumpadSubtract", PcKeypadKey::subtract},
        {"NumpadAdd", PcKeypadKey::add},
        {"NumpadDivide", PcKeypadKey::divide},
    }};
    for (const auto& [place, pc] : places)
        if (code == place) return pc;
    return std::nullopt;
}

// F1 to F12 by name.
std::optional<int> functionKeyNumber(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return std::nullopt;
    int n = 0;
    for (const char c : key.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The letter or digit (or '-', '=', brackets...) at the key's place on a US board: what
// Ctrl and Alt combine with, whatever the layout types there.
std::optional<char> placeOf(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return static_cast<char>(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
        return code[5];
    static constexpr std::array<std::pair<std::string_view, char>, 12> symbols = {{
        {"Minus", '-'},
        {"Equal", '='},
        {"BracketLeft", '['},
        {"BracketRight", ']'},
        {"Backslash", '\\'},
        {"Semicolon", ';'},
        {"Quote", '\''},
        {"Backquote", '`'},
        {"Comma", ','},
        {"Period", '.'},
        {"Slash", '/'},
        {"Space", ' '},
    }};
    for (const auto& [name, c] : symbols)
        if (code == name) return c;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> pcKeyOfBrowserKey(std::string_view key, std::string_view code,
                                             BrowserModifiers m) {
    const PcModifiers pc{m.shift, m.ctrl, m.alt};
    if (const auto control = controlKeyNamed(key)) return pcControlKey(*control, pc);
    if (const auto n = functionKeyNumber(key)) return pcFunctionKey(*n, pc);
    // AltGr, or Ctrl and Alt together as some systems send it, types characters.
    const bool altGraph = m.altGraph || (m.ctrl && m.alt);
    // The keypad's digits are cursor keys while they type no digit, and with Ctrl always;
    // Alt with them builds a character code on the PC, which is not done here.
    const auto keypad = keypadNavigation(code);
    if (const auto navigation = navigationKeyNamed(key)) {
        if (keypad) return pcNavigationKey(*navigation, {.ctrl = m.ctrl});
        return pcNavigationKey(*navigation, pc);
    }
    if (keypad && m.ctrl && !altGraph) return pcNavigationKey(*keypad, {.ctrl = true});
    if (const auto pad = keypadKey(code)) {
        // The centre types its digit while the keypad types digits, but not with Ctrl.
        const bool digit = *pad == PcKeypadKey::centre && key != "Clear" && !m.ctrl;
        if (!digit && !altGraph) return pcKeypadKey(*pad, pc);
    }
    if (!altGraph && (m.alt || m.ctrl)) {
        const auto place = placeOf(code);
        if (!place) return std::nullopt;
        return m.alt ? pcAltKey(*place) : pcCtrlKey(*place);
    }
    const auto character = onlyCharacter(key);
    if (!character) return std::nullopt;
    const auto byte = pcCharacterOf(*character);
    if (!byte) return std::nullopt;
    return std::string(1, static_cast<char>(*byte));
}

bool isFullscreenToggle(std::string_view key, BrowserModifiers m) {
    return key == "Enter" && m.alt && !m.ctrl;
}

}  // namespace rovenda
