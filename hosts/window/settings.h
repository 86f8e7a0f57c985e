#pragma once

#include <optional>
#include <string>

#include "hosts/core/host_settings.h"

namespace rovenda {

// The user's folders, after the XDG base directory rules: $XDG_CONFIG_HOME or ~/.config,
// $XDG_STATE_HOME or ~/.local/state, and the pictures folder of xdg-user-dirs
// ($XDG_PICTURES_DIR, else XDG_PICTURES_DIR in user-dirs.dirs) or ~/Pictures. Empty when
// neither the variable nor HOME gives an absolute path.
std::string configFolder();
std::string stateFolder();
std::string picturesFolder();

// The window as it was: its size and place on the desktop (in screen coordinates).
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

// The settings file: one "name = value" line each, # for comments. A setting that is
// missing or cannot be read is left unset.
struct Settings {
    std::optional<WindowPlace> window;
    std::optional<bool> fullscreen;
    std::optional<AspectMode> aspect;
    std::optional<bool> integerScale;
    std::optional<int> volume;
    std::optional<KeyRepeat> keyRepeat;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// Reads the text of a settings file; `bad` gets the first line that could not be read
// (empty when all could).
Settings parseSettings(const std::string& text, std::string& bad);
std::string formatSettings(const Settings& settings);

// The options with the file's settings where the command line gave none.
HostSettings withSettings(HostSettings options, const Settings& settings);

// The last and the best score.
struct Scores {
    int last = 0;
    int best = 0;
    friend bool operator==(const Scores&, const Scores&) = default;
};
// Nothing for a damaged file.
std::optional<Scores> parseScores(const std::string& text);
std::string formatScores(const Scores& scores);

// Reads a whole file; nothing when it cannot (the reason in `error`, empty when it does
// not exist).
std::optional<std::string> readTextFile(const std::string& path, std::string& error);
// Replaces the file by `text` atomically (a temporary file beside it, renamed over it),
// making its folder first; false with the reason when it cannot.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace rovenda
