/*
 * Checks the translation of browser key events into PC key strings, and the test for the page's
 * fullscreen key, in three tests that share no state. The first feeds hand-written events,
 * including other layouts, AltGr and keys that give nothing. The second walks the shared keyboard
 * table, turns each cell into a US-layout event through `browserPress`, and compares the result
 * with that cell. The last pins down the fullscreen combination by itself.
 */
#include "hosts/web/browser_keys.h"

#include <gtest/gtest.h>

#include "tests/web/browser_key_presses.h"

#include <optional>
#include <string>

namespace rovenda {
namespace {

// Built from a list of two chars, since a string made from a C literal would end at the leading
// zero byte. ext(0x4B) is the bytes 00 4B.
std::string ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
std::string ch(int c) { return std::string(1, static_cast<char>(c)); }

constexpr BrowserModifiers none{};
constexpr BrowserModifiers shift{.shift = true};
constexpr BrowserModifiers ctrl{.ctrl = true};
constexpr BrowserModifiers alt{.alt = true};

TEST(BrowserKeys, KeyEventsBecomeThePcKeyStrings) {
    struct Case {
        const char* key;
        const char* code;
        BrowserModifiers mods;
        // No value means the event gives no PC key, which is distinct from an empty string.
        std::optional<std::string> expected;
    };
    // The leading zero matters: Ctrl+C expects the single byte 03, while Ctrl+2 expects the two
    // bytes 00 03.
    const Case cases[] = {
        {"a", "KeyA", none, "a"},
        {"A", "KeyA", shift, "A"},
        {"q", "KeyA", none, "q"},  // the layout decides the character
        {"7", "Numpad7", none, "7"},
        {"\xC3\xA9", "Digit2", none, ch(0x82)},  // é
        {" ", "Space", none, " "},
        {"Enter", "Enter", none, "\r"},
        {"Enter", "NumpadEnter", none, "\r"},
        {"Enter", "Enter", ctrl, "\n"},
        {"Backspace", "Backspace", none, "\b"},
        {"Tab", "Tab", shift, ext(0x0F)},
        {"Escape", "Escape", none, ch(0x1B)},
        {"ArrowLeft", "ArrowLeft", none, ext(0x4B)},
        {"ArrowRight", "Numpad6", none, ext(0x4D)},  // the keypad without Num Lock
        {"ArrowLeft", "ArrowLeft", ctrl, ext(0x73)},
        {"PageUp", "PageUp", ctrl, ext(0x84)},
        {"Delete", "Delete", none, ext(0x53)},
        {"F1", "F1", none, ext(0x3B)},
        {"F10", "F10", shift, ext(0x5D)},
        {"F12", "F12", alt, ext(0x8C)},
        {"F11", "F11", ctrl, ext(0x89)},
        {"x", "KeyX", alt, ext(0x2D)},
        {"\xD1\x84", "KeyA", alt, ext(0x1E)},  // by its place on other alphabets
        {"0", "Digit0", alt, ext(0x81)},
        {"3", "Digit3", alt, ext(0x7A)},
        {"c", "KeyC", ctrl, ch(3)},
        {"2", "Digit2", ctrl, ext(0x03)},
        {"[", "BracketLeft", ctrl, ch(0x1B)},
        {"@", "KeyQ", {.ctrl = true, .alt = true}, "@"},  // AltGr as Ctrl+Alt types
        {"@", "KeyQ", {.altGraph = true}, "@"},
        {"\xE2\x82\xAC", "KeyE", {.altGraph = true}, std::nullopt},  // no such character
        {"=", "Equal", ctrl, std::nullopt},
        {"Shift", "ShiftLeft", shift, std::nullopt},
        {"F13", "F13", none, std::nullopt},
        {"Meta", "MetaLeft", none, std::nullopt},
        {"Dead", "BracketLeft", none, std::nullopt},
        {"ab", "KeyA", none, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pcKeyOfBrowserKey(c.key, c.code, c.mods), c.expected) << c.key << " " << c.code;
}

// Every key of the PC's board, plain and with Shift, Ctrl or Alt, the keypad with Num Lock
// off and on, pressed on a US layout: the page's table gives the PC's own key string.
TEST(BrowserKeys, EveryKeyOfThePcBoardGivesItsPcCode) {
    using testing::PcKeyCell;
    for (const testing::PcKeyRow& row : testing::pcKeyboard()) {
        for (const testing::PcKeyColumn& column : testing::pcKeyColumns) {
            const PcKeyCell& cell = row.*column.cell;
            if (cell.kind == PcKeyCell::compose) continue;
            // Num Lock comes from the row and Shift from the column. On a Num Lock row with Shift,
            // Numpad7 is therefore pressed as "Home", not "7".
            const auto press = testing::browserPress(row, column.shift, column.ctrl, column.alt);
            const std::string what = row.place + " " + column.name +
                                     (row.numLock ? " (Num Lock on)" : "") + ", key " + press.key;
            // Checked both ways: host cells must toggle fullscreen and the other cells must not.
            // The skip of host cells has to stay below this, or only the second half would be
            // tested.
            EXPECT_EQ(isFullscreenToggle(press.key, press.mods), cell.kind == PcKeyCell::host)
                << what;
            if (cell.kind == PcKeyCell::host) continue;
            const auto got = pcKeyOfBrowserKey(press.key, press.code, press.mods);
            if (cell.kind == PcKeyCell::none) {
                EXPECT_EQ(got, std::nullopt) << what;
            } else {
                // An optional without a value equals no string, so a key wrongly dropped fails
                // here without being dereferenced.
                EXPECT_EQ(got, cell.bytes) << what;
            }
        }
    }
}

TEST(BrowserKeys, AltEnterIsThePagesFullscreenKey) {
    // Alt and Enter are both required: each of the next two checks takes one of them away.
    EXPECT_TRUE(isFullscreenToggle("Enter", alt));
    EXPECT_FALSE(isFullscreenToggle("Enter", none));
    EXPECT_FALSE(isFullscreenToggle("a", alt));
}

}  // namespace
}  // namespace rovenda
