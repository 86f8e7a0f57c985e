#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rovenda {

// The modifiers of a browser key event; `altGraph` is AltGr (the event's
// getModifierState("AltGraph")).
struct BrowserModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool altGraph = false;
};

// The PC's key string of a browser key-down event, from its `key` (what the layout
// types, so Shift and the layout count) and its `code` (the key's place): a character by
// its byte in code page 437, the keys without one by the PC's codes, Ctrl and Alt with a
// letter or digit by the key's place. Nothing for a key the PC has no string for.
std::optional<std::string> pcKeyOfBrowserKey(std::string_view key, std::string_view code,
                                             BrowserModifiers m);

// Alt+Enter: the page's own key for fullscreen, which the game never sees.
bool isFullscreenToggle(std::string_view key, BrowserModifiers m);

}  // namespace rovenda
