#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/process.h"

namespace rovenda::window_testing {

using namespace std::chrono_literals;

// Scratch directories and whole-file reads come from the shared test support.
using testing::ProcessOptions;
using testing::ProcessResult;
using testing::readFile;
using testing::RunningProcess;
using testing::statusOf;
using testing::TempDir;
using testing::writeFile;
// Pictures, and reading them from PNG files.
using testing::Image;
using testing::readPng;

// How the window tests start a child: `environment`'s changes, its standard output and
// error in those files (unnamed when empty), `passFd` as its descriptor 3.
ProcessOptions childOptions(std::vector<std::string> environment, std::string outPath = {},
                            std::string errPath = {}, int passFd = -1);

// Runs a program to its end; its standard output in `out`. Returns its exit status.
int runTool(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            std::string* out = nullptr, std::chrono::milliseconds timeout = 20s);

// Whether a program of that name is on the PATH.
bool onPath(const std::string& program);

// For a test that runs the window host inside its own process: SDL on `display` (no
// Wayland, no forced driver), the sound into the disk driver's file `audio.raw` of `dir`,
// the settings and the kept games in folders of `dir`, never the user's.
void useDisplayInThisProcess(const std::string& display, const TempDir& dir);

// An Xvfb server of its own, on a display number it picks itself (-displayfd), so tests
// running side by side never meet. Stopped when it goes.
class XvfbServer {
public:
    explicit XvfbServer(int width = 1280, int height = 1024);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    std::string log() const;  // what the server wrote to its standard error

private:
    TempDir dir_;
    std::unique_ptr<RunningProcess> server_;
    std::string display_;
};

// openbox, the window manager from Debian, on the display, for what only a window
// manager does: minimizing, the focus, frames. With `debianKeys` it binds the keys Debian's
// own configuration binds, as a player has them (Print Screen to a screenshot tool among
// them); without, it binds none, so every key reaches the window. Stopped when it goes.
class WindowManager {
public:
    explicit WindowManager(const std::string& display, bool debianKeys = false);
    bool running() const { return running_; }

private:
    TempDir dir_;
    std::unique_ptr<RunningProcess> wm_;
    bool running_ = false;
};

// A window's outside on the screen, the window manager's frame included.
struct OuterGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const OuterGeometry&, const OuterGeometry&) = default;
};
std::ostream& operator<<(std::ostream& out, const OuterGeometry& g);
// Read through x11-utils' xwininfo and xprop (_NET_FRAME_EXTENTS); nothing when they
// cannot tell.
std::optional<OuterGeometry> outerGeometry(const std::string& display, const std::string& id);
// The states the window manager gives the window (_NET_WM_STATE), as xprop shows them.
std::string windowStates(const std::string& display, const std::string& id);

// The title of the window `id`; empty when it cannot be read.
std::string windowTitle(const std::string& display, const std::string& id);

// The id of the window titled `title` on the display, once it shows; nothing after
// `timeout`.
std::optional<std::string> findWindow(const std::string& display, const std::string& title,
                                      std::chrono::milliseconds timeout = 10s);

// The picture of a window (an id) or of the whole screen ("root") through x11-apps'
// xwd; nothing when it cannot be taken.
std::optional<Image> captureWindow(const std::string& display, const std::string& window);
bool writeImagePng(const std::string& path, const Image& image);

// A stretch of sound found in 16-bit mono samples: a tone of about `frequency` Hz, or a
// silence (frequency 0). Times in seconds.
struct SoundRun {
    double frequency = 0;
    double start = 0;
    double length = 0;
};

// Splits the samples into silences (16 or more samples of 0) and tones of one frequency
// each, told apart by the spacing of their zero crossings.
std::vector<SoundRun> analyseSound(const std::vector<std::int16_t>& samples, int rate);

// The strength of `frequency` in samples[first, first + count), by the Goertzel
// algorithm, as the amplitude of a sine (full scale 1).
double toneStrength(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count,
                    double frequency, int rate);

std::vector<std::int16_t> readSamples(const std::string& path);

}  // namespace rovenda::window_testing
