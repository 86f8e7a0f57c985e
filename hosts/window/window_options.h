#pragma once

namespace rovenda {

enum class AspectMode { classic, square };

// How the window host shows the game: what the command line sets for it.
struct WindowOptions {
    AspectMode aspect = AspectMode::classic;
    bool integerScale = false;
    int scale = 0;  // 0: the default window size
    bool fullscreen = false;
    bool mute = false;
    double speed = 1.0;
};

}  // namespace rovenda
