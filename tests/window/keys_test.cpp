#include <gtest/gtest.h>

#include "hosts/window/sdl_keys.h"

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
