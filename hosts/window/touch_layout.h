#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "hosts/core/controls.h"
#include "hosts/core/host_settings.h"
#include "picture/render.h"

namespace rovenda {

// The window's on-screen controls for a touch screen, each a fixed PC key
// (hosts/core/controls.h), placed where the picture is not: in bands beside it when the
// window is at least as wide as 4:3 (Left in the left band, Right in the right one, a
// thumb on each), below it when it is taller. While the game reads a typed line the bands
// hold the keypad instead (the digits, ".", Backspace, Enter); at every other prompt and
// in play, the game's controls.
struct TouchButton {
    Control control;
    PixelRect rect;
};

struct TouchLayout {
    // Where the picture is fitted (pictureBox inside it): none of it under a control.
    PixelRect pictureArea;
    std::vector<TouchButton> buttons;
};

// The layout for a canvas of width x height pixels.
TouchLayout touchLayout(int width, int height, bool lineTyped);

// The control at canvas pixel (x, y), if any.
std::optional<Control> controlAt(const TouchLayout& layout, int x, int y);

}  // namespace rovenda
