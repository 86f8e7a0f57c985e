#include <gtest/gtest.h>

#include "hosts/window/sdl_keys.h"

#include <utility>

#include "tests/support/pc_keyboard.h"
#include "tests/web/browser_key_presses.h"

namespace rovenda {
namespace {

SDL_Keysym keyOf(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Keysym k{};
    k.scancode = scancode;
    k.sym = sym;
    k.mod = mod;
    return k;
}

// The key code of a US layout (SDL's own keymap needs SDL started).
SDL_Keycode usKeyOf(SDL_Scancode scancode) {
    switch (scancode) {
    case SDL_SCANCODE_RETURN: return SDLK_RETURN;
    case SDL_SCANCODE_BACKSPACE: return SDLK_BACKSPACE;
    case SDL_SCANCODE_TAB: return SDLK_TAB;
    case SDL_SCANCODE_ESCAPE: return SDLK_ESCAPE;
    case SDL_SCANCODE_SPACE: return SDLK_SPACE;
    default: break;
    }
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return SDLK_a + (scancode - SDL_SCANCODE_A);
    return SDL_SCANCODE_TO_KEYCODE(scancode);
}

SDL_Keysym plain(SDL_Scancode scancode) { return keyOf(scancode, usKeyOf(scancode)); }

std::string ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

TEST(PcKeys, ControlKeysAreTheirCodes) {
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_RETURN)), "\r");
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_KP_ENTER)), "\r");
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_BACKSPACE)), "\b");
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_TAB)), "\t");
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_ESCAPE)), "\x1b");
}

TEST(PcKeys, CursorAndEditingKeysAreScanCodes) {
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_UP)), ext(0x48));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_LEFT)), ext(0x4B));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_RIGHT)), ext(0x4D));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_DOWN)), ext(0x50));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_HOME)), ext(0x47));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_END)), ext(0x4F));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_PAGEUP)), ext(0x49));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_PAGEDOWN)), ext(0x51));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_INSERT)), ext(0x52));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_DELETE)), ext(0x53));
}

TEST(PcKeys, FunctionKeys) {
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(pcKeyOf(plain(static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + n))), ext(0x3B + n))
            << "F" << n + 1;
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_F11)), ext(0x85));
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_F12)), ext(0x86));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT)), ext(0x54));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_F1, SDLK_F1, KMOD_LCTRL)), ext(0x5E));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT)), ext(0x68));
}

TEST(PcKeys, KeypadFollowsNumLock) {
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_KP_8, SDLK_KP_8)), ext(0x48));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_KP_4, SDLK_KP_4)), ext(0x4B));
    // With Num Lock the keypad types digits, which come as text.
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM)), std::nullopt);
}

TEST(PcKeys, CtrlLetterIsItsControlCode) {
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL)), "\x01");
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL)), "\x03");
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_Z, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT)), "\x1a");
}

TEST(PcKeys, AltLetterAndDigitAreScanCodes) {
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT)), ext(0x10));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_A, SDLK_a, KMOD_LALT)), ext(0x1E));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_Z, SDLK_z, KMOD_LALT)), ext(0x2C));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_1, SDLK_1, KMOD_LALT)), ext(0x78));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_9, SDLK_9, KMOD_LALT)), ext(0x80));
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_0, SDLK_0, KMOD_LALT)), ext(0x81));
    // The layout's letter counts: on AZERTY the key at Q's place is A.
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_Q, SDLK_a, KMOD_LALT)), ext(0x1E));
    // A layout without Latin letters: the letter at the key's place on a US board.
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_Q, 0x0439, KMOD_LALT)), ext(0x10));
}

TEST(PcKeys, CharacterKeysLeaveItToText) {
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_A)), std::nullopt);
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT)), std::nullopt);
    EXPECT_EQ(pcKeyOf(plain(SDL_SCANCODE_SPACE)), std::nullopt);
    // AltGr (the right Alt) types characters of the layout.
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT)), std::nullopt);
    EXPECT_EQ(pcKeyOf(keyOf(SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_LALT)), std::nullopt);
}

TEST(PcKeys, AltEnterIsTheFullscreenKey) {
    EXPECT_TRUE(isFullscreenToggle(keyOf(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)));
    EXPECT_TRUE(isFullscreenToggle(keyOf(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT)));
    EXPECT_FALSE(isFullscreenToggle(plain(SDL_SCANCODE_RETURN)));
    EXPECT_FALSE(isFullscreenToggle(keyOf(SDL_SCANCODE_A, SDLK_a, KMOD_LALT)));
}

// A press of a key of the PC's board on a US layout, as SDL reports it under X11: the
// key's scan code and key code, the modifiers (Num Lock among them), and the text that
// comes with it: a character key's text even with Ctrl or Alt held (X11 sends "q" with
// Alt+Q), the keypad's digits only while they type digits.
struct SdlPress {
    SDL_Keysym key{};
    std::string text;
};

std::pair<SDL_Scancode, SDL_Keycode> sdlKeyAt(const std::string& place) {
    if (place.size() == 4 && place.starts_with("Key")) {
        const int i = place[3] - 'A';
        return {static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), SDLK_a + i};
    }
    if (place.size() == 6 && place.starts_with("Digit")) {
        const int d = place[5] - '0';
        return {d == 0 ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + d - 1),
                SDLK_0 + d};
    }
    if (place.size() <= 3 && place[0] == 'F') {
        const int n = std::stoi(place.substr(1));
        return {static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + n - 1), SDLK_F1 + n - 1};
    }
    static const std::tuple<const char*, SDL_Scancode, SDL_Keycode> others[] = {
        {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
        {"Backquote", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE},
        {"Minus", SDL_SCANCODE_MINUS, SDLK_MINUS},
        {"Equal", SDL_SCANCODE_EQUALS, SDLK_EQUALS},
        {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE},
        {"Tab", SDL_SCANCODE_TAB, SDLK_TAB},
        {"BracketLeft", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET},
        {"BracketRight", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET},
        {"Backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH},
        {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN},
        {"Semicolon", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON},
        {"Quote", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE},
        {"Comma", SDL_SCANCODE_COMMA, SDLK_COMMA},
        {"Period", SDL_SCANCODE_PERIOD, SDLK_PERIOD},
        {"Slash", SDL_SCANCODE_SLASH, SDLK_SLASH},
        {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE},
        {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT},
        {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE},
        {"Home", SDL_SCANCODE_HOME, SDLK_HOME},
        {"End", SDL_SCANCODE_END, SDLK_END},
        {"PageUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP},
        {"PageDown", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN},
        {"ArrowUp", SDL_SCANCODE_UP, SDLK_UP},
        {"ArrowDown", SDL_SCANCODE_DOWN, SDLK_DOWN},
        {"ArrowLeft", SDL_SCANCODE_LEFT, SDLK_LEFT},
        {"ArrowRight", SDL_SCANCODE_RIGHT, SDLK_RIGHT},
        {"Numpad0", SDL_SCANCODE_KP_0, SDLK_KP_0},
        {"Numpad1", SDL_SCANCODE_KP_1, SDLK_KP_1},
        {"Numpad2", SDL_SCANCODE_KP_2, SDLK_KP_2},
        {"Numpad3", SDL_SCANCODE_KP_3, SDLK_KP_3},
        {"Numpad4", SDL_SCANCODE_KP_4, SDLK_KP_4},
        {"Numpad5", SDL_SCANCODE_KP_5, SDLK_KP_5},
        {"Numpad6", SDL_SCANCODE_KP_6, SDLK_KP_6},
        {"Numpad7", SDL_SCANCODE_KP_7, SDLK_KP_7},
        {"Numpad8", SDL_SCANCODE_KP_8, SDLK_KP_8},
        {"Numpad9", SDL_SCANCODE_KP_9, SDLK_KP_9},
        {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD},
        {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY},
        {"NumpadSubtract", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS},
        {"NumpadAdd", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS},
        {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE},
        {"NumpadEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER},
    };
    for (const auto& [name, scancode, sym] : others)
        if (place == name) return {scancode, sym};
    ADD_FAILURE() << "no SDL key for " << place;
    return {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN};
}

SdlPress sdlPress(const testing::PcKeyRow& row, bool shift, bool ctrl, bool alt) {
    const auto [scancode, sym] = sdlKeyAt(row.place);
    Uint16 mod = (shift ? KMOD_LSHIFT : 0) | (ctrl ? KMOD_LCTRL : 0) | (alt ? KMOD_LALT : 0) |
                 (row.numLock ? KMOD_NUM : 0);
    SdlPress p{keyOf(scancode, sym, mod), {}};
    if (!testing::keypadKeyName(row.place).empty()) {
        if (testing::typesDigit(row, shift)) p.text = std::string(1, row.lower);
    } else if (row.lower != 0) {
        p.text = std::string(1, shift ? row.upper : row.lower);
    }
    return p;
}

// What the window makes of a press: the host's own key, or the keys it types.
std::optional<std::vector<std::string>> windowKeys(const SdlPress& press) {
    if (isFullscreenToggle(press.key)) return std::nullopt;
    KeyReader reader;
    std::vector<std::string> keys;
    reader.keyDown(press.key, keys);
    if (!press.text.empty()) reader.text(press.text, keys);
    return keys;
}

// Every key of the PC's board, plain and with Shift, Ctrl or Alt, the keypad with Num Lock
// off and on, pressed on a US layout: the window types the PC's own key string, one key a
// press.
TEST(PcKeys, EveryKeyOfThePcBoardGivesItsPcCode) {
    using testing::PcKeyCell;
    for (const testing::PcKeyRow& row : testing::pcKeyboard()) {
        for (const testing::PcKeyColumn& column : testing::pcKeyColumns) {
            const PcKeyCell& cell = row.*column.cell;
            if (cell.kind == PcKeyCell::compose) continue;
            const auto press = sdlPress(row, column.shift, column.ctrl, column.alt);
            const auto got = windowKeys(press);
            const std::string what =
                row.place + " " + column.name + (row.numLock ? " (Num Lock on)" : "");
            if (cell.kind == PcKeyCell::host) {
                EXPECT_EQ(got, std::nullopt) << what;
            } else if (cell.kind == PcKeyCell::none) {
                EXPECT_EQ(got, std::vector<std::string>{}) << what;
            } else {
                EXPECT_EQ(got, std::vector<std::string>{cell.bytes}) << what;
            }
        }
    }
}

// The window and the page take a press alike, also where the PC's table has no figure
// (two modifiers at once, Alt with the keypad's digits): every key of the board with every
// set of Shift, Ctrl and Alt.
TEST(PcKeys, TheWindowAndThePageTakeEveryPressAlike) {
    for (const testing::PcKeyRow& row : testing::pcKeyboard()) {
        for (int set = 0; set < 8; ++set) {
            const bool shift = (set & 1) != 0, ctrl = (set & 2) != 0, alt = (set & 4) != 0;
            // Ctrl and Alt together are AltGr to both; what it types depends on the layout.
            if (ctrl && alt) continue;
            const auto window = windowKeys(sdlPress(row, shift, ctrl, alt));
            const auto b = testing::browserPress(row, shift, ctrl, alt);
            std::optional<std::vector<std::string>> page;
            if (!isFullscreenToggle(b.key, b.mods)) {
                page.emplace();
                if (auto k = pcKeyOfBrowserKey(b.key, b.code, b.mods)) page->push_back(*k);
            }
            EXPECT_EQ(window, page) << row.place << (shift ? " Shift" : "") << (ctrl ? " Ctrl" : "")
                                    << (alt ? " Alt" : "") << (row.numLock ? " (Num Lock on)" : "");
        }
    }
}

TEST(PcCharacters, AsciiAndCodePage437) {
    EXPECT_EQ(pcCharacterOf(U'a'), 'a');
    EXPECT_EQ(pcCharacterOf(U'A'), 'A');
    EXPECT_EQ(pcCharacterOf(U'~'), '~');
    EXPECT_EQ(pcCharacterOf(U'\u00e9'), 0x82);          // e acute
    EXPECT_EQ(pcCharacterOf(U'\u00a3'), 0x9C);          // pound sign
    EXPECT_EQ(pcCharacterOf(U'\u00df'), 0xE1);          // sharp s
    EXPECT_EQ(pcCharacterOf(U'\u20ac'), std::nullopt);  // the euro came later
    EXPECT_EQ(pcCharacterOf(U'\x7f'), std::nullopt);
}

TEST(KeyReader, OnePressIsOneKey) {
    KeyReader reader;
    std::vector<std::string> keys;
    reader.keyDown(plain(SDL_SCANCODE_D), keys);
    reader.text("d", keys);
    reader.keyDown(keyOf(SDL_SCANCODE_D, SDLK_d, KMOD_LSHIFT), keys);
    reader.text("D", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"d", "D"}));
}

TEST(KeyReader, TextOfATakenKeyIsDropped) {
    KeyReader reader;
    std::vector<std::string> keys;
    // X11 sends the text "q" along with Alt+Q.
    reader.keyDown(keyOf(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT), keys);
    reader.text("q", keys);
    // Ctrl+A sends no text; the next key's text must come through.
    reader.keyDown(keyOf(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL), keys);
    reader.keyDown(plain(SDL_SCANCODE_B), keys);
    reader.text("b", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{ext(0x10), "\x01", "b"}));
}

TEST(KeyReader, KeysWithoutTextAndHeldKeys) {
    KeyReader reader;
    std::vector<std::string> keys;
    reader.keyDown(plain(SDL_SCANCODE_RIGHT), keys);
    reader.keyDown(plain(SDL_SCANCODE_RIGHT), keys);  // repeated while held
    reader.keyDown(plain(SDL_SCANCODE_RETURN), keys);
    EXPECT_EQ(keys, (std::vector<std::string>{ext(0x4D), ext(0x4D), "\r"}));
}

TEST(KeyReader, TextOfSeveralCharacters) {
    KeyReader reader;
    std::vector<std::string> keys;
    reader.text(
        "a\xc3\xa9\xe2\x82\xac"
        "b",
        keys);  // a, e acute, euro, b
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "\x82", "b"}));
}

}  // namespace
}  // namespace rovenda
