#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace rovenda {

// The controls of a player without a keyboard: the on-screen buttons of a touch screen and
// the buttons of a pad. Each types one fixed PC key through the host's key path, exactly as
// that key pressed on a keyboard would, so a game played with them records keys like any
// other and replays everywhere.
enum class Control {
    right,  // the cursor keys: the paddle
    left,
    serve,  // Space
    sound,  // "s"
    yes,    // "y" and "n": the question at the end of a game
    no,
    digit0,  // the keypad of the number prompt: "0" to "9", ".", Backspace, Enter
    digit1,
    digit2,
    digit3,
    digit4,
    digit5,
    digit6,
    digit7,
    digit8,
    digit9,
    point,
    backspace,
    enter,
};

inline constexpr std::array<Control, 19> allControls = {
    Control::right,  Control::left,   Control::serve,     Control::sound,  Control::yes,
    Control::no,     Control::digit0, Control::digit1,    Control::digit2, Control::digit3,
    Control::digit4, Control::digit5, Control::digit6,    Control::digit7, Control::digit8,
    Control::digit9, Control::point,  Control::backspace, Control::enter,
};

// The PC key string the control types.
std::string controlKey(Control control);

// What the control is called where a player or a screen reader sees it: "Right", "Left",
// "Serve", "Sound", "y", "n", the digits, ".", "Backspace", "Enter".
std::string_view controlName(Control control);

// The control of that name; nothing for another name.
std::optional<Control> controlNamed(std::string_view name);

// Whether the control belongs to the keypad of a typed line (digits, ".", Backspace,
// Enter) rather than to the game's play.
bool isKeypadControl(Control control);

}  // namespace rovenda
