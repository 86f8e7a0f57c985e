#pragma once

#include <SDL_keyboard.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/pc_keys.h"

namespace rovenda {

// The PC's key string of a key press that brings no text of its own: Enter, Backspace,
// Tab and Escape as their codes; Ctrl with a letter as its control code; the cursor,
// editing and function keys, and Alt with a letter or digit, as 0 and the PC's scan
// code. Nothing for a key whose character arrives as text (and for keys the PC lacks).
std::optional<std::string> pcKeyOf(const SDL_Keysym& key);

// Alt+Enter: the host's own key for fullscreen, which the game never sees.
bool isFullscreenToggle(const SDL_Keysym& key);

// Turns the window's key events into key strings, one per press: characters come from
// the text events (so the keyboard layout, Shift and dead keys count), every other key
// from its key-down event, and the text some systems still send for a key already taken
// (X11 sends "q" for Alt+Q) is dropped.
class KeyReader {
public:
    void keyDown(const SDL_Keysym& key, std::vector<std::string>& keys);
    // The desktop repeated a held key: the window makes its own repeats, so this one, and
    // the text that comes with it, type nothing.
    void desktopRepeat(const SDL_Keysym& key);
    void text(std::string_view utf8, std::vector<std::string>& keys);

private:
    bool dropNextText_ = false;
};

}  // namespace rovenda
