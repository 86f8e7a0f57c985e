#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "hosts/core/host_settings.h"

namespace rovenda {

// The pictures folder of xdg-user-dirs ($XDG_PICTURES_DIR, else XDG_PICTURES_DIR in
// user-dirs.dirs) or ~/Pictures; empty when neither gives an absolute path. The config and
// state folders are process/folders.h's.
std::string picturesFolder();

// The window as it was: the size of its inside, and the place on the desktop (in screen
// coordinates) of its outside, the window manager's frame included. A window opened at
// that place gets that frame around it there, as X geometries place windows, so that the
// window stays where it was, start after start.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

// What the window was at the end of a run: its place as a plain window, and whether it
// was maximized or fullscreen (which keep that place to go back to).
struct WindowState {
    std::optional<WindowPlace> place;
    bool maximized = false;
    bool fullscreen = false;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// The settings file: one "name = value" line each, # for comments. A setting that is
// missing or cannot be read is left unset.
struct Settings {
    std::optional<WindowPlace> window;
    std::optional<bool> fullscreen;
    std::optional<bool> maximized;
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
// The text of a settings file with the settings changed to `settings`: each line naming
// one of them rewritten where it stands, the player's comments, blank lines and the lines
// this program does not know kept as they were, and what the file lacked added at its end.
std::string updateSettings(const std::string& text, const Settings& settings);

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

// The scores of a game that ended, `mine`, with those another window kept meanwhile
// (`kept`, if the file had any): the best never goes down, and the last is this game's.
Scores mergeScores(const Scores& mine, const std::optional<Scores>& kept);

// Reads a whole regular file of at most 1 MiB; nothing when it cannot (the reason in
// `error`, empty when it does not exist). A pipe, a device or a folder is not read (it
// could block, or never end), and neither is a larger file (it is not one of ours).
std::optional<std::string> readTextFile(const std::string& path, std::string& error);

// The files the window keeps between runs: the settings (read at the start, the window's
// state written back at the end) and the scores (read at the start, merged at the end of
// each game with what another window wrote meanwhile). Each is written through a symbolic
// link into its target, keeping the file's mode and the player's own lines. What goes
// wrong with a file is told once, through `tell`, and never stops the game; a file that
// could not be read (no permission, a pipe, a device) is then left alone.
class WindowFiles {
public:
    using Teller = std::function<void(const std::string&)>;
    explicit WindowFiles(Teller tell) : tell_(std::move(tell)) {}

    // Reads the settings, and the scores if `withScores` (a replay's games are not the
    // player's). The folders come from configFolder() and stateFolder().
    void load(bool withScores);
    const Settings& settings() const { return settings_; }
    const std::optional<Scores>& scores() const { return scores_; }

    // A game ended with `mine`: merged under a lock with the scores file as it is now and
    // written back; returns the merged scores (what the title shows).
    Scores keepScores(const Scores& mine);
    // The window at the end of the run; the rest as the file had it (what the command line
    // gave was for this run).
    void keepWindow(const WindowState& window);

    std::string settingsPath() const;
    std::string scoresPath() const;

private:
    struct FileState {
        bool told = false;
        bool leftAlone = false;  // it could not be read: never written over
        std::optional<std::string> text;
    };
    void told(FileState& file, const std::string& what);
    bool write(FileState& file, const std::string& path, const std::string& text);

    Teller tell_;
    Settings settings_;
    std::optional<Scores> scores_;
    FileState settingsFile_;
    FileState scoresFile_;
};

}  // namespace rovenda
