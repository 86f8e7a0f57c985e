#pragma once

// The real program in its window, on an Xvfb display of each test's own, with SDL's disk
// audio driver writing what the loudspeaker plays to a file, and the settings, scores
// and pictures in the test's own folders.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/window/window_support.h"

namespace rovenda::window_testing {

inline const std::string binary = ROVENDA_BINARY;
inline const std::string data = ROVENDA_WINDOW_TEST_DATA;
// The window's title: "Rovenda", or "Rovenda - " and what the window tells.
inline const std::string anyTitle = "Rovenda( - .*)?";

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->running()) << "Xvfb did not start: " << server_->log();
    }

    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        // The settings, scores and pictures of each test in folders of its own, apart
        // from the outputs.
        std::vector<std::string> env = {
            "DISPLAY=" + server_->display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
            "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + file("audio.raw"),
            "XDG_CONFIG_HOME=" + kept("config"), "XDG_STATE_HOME=" + kept("state"),
            "XDG_PICTURES_DIR=" + kept("pictures"),
            // For a build under ThreadSanitizer: what
            // libX11 does when its connection fails.
            "TSAN_OPTIONS=suppressions=" + data + "/../tsan.supp"};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    std::unique_ptr<RunningProcess> start(const std::vector<std::string>& args,
                                          const std::vector<std::string>& extraEnv = {}) {
        return std::make_unique<RunningProcess>(
            binary, args, childOptions(environment(extraEnv), file("stdout"), file("stderr")));
    }

    std::string window() {
        const auto id = findWindow(server_->display(), anyTitle);
        EXPECT_TRUE(id) << "no window showed; the program said: " << errors()
                        << "\nand the X server: " << server_->log();
        return id.value_or("");
    }

    // What a headless run of the recording writes.
    std::string headless(const std::string& recording, const std::string& output,
                         const std::string& name) {
        const std::string path = file(name);
        EXPECT_EQ(runTool({binary, "--headless", "--replay", recording, output, path}, {}), 0);
        return readFile(path);
    }

    // Runs xdotool on the test's display; its output in `out`.
    int xdo(std::vector<std::string> args, std::string* out = nullptr) const {
        args.insert(args.begin(), "xdotool");
        return runTool(args, environment(), out);
    }

    // Waits until the window's title matches `pattern` (a regular expression); the title
    // it last had.
    std::string waitForTitle(const std::string& id, const std::string& pattern,
                             std::chrono::milliseconds timeout = 20s) const {
        const std::regex wanted(pattern);
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::string title;
        do {
            title = windowTitle(server_->display(), id);
            if (std::regex_match(title, wanted)) break;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return title;
    }

    std::string file(const std::string& name) const { return dir_.file(name); }
    // Where the window keeps its settings, scores and pictures.
    std::string kept(const std::string& name) const { return home_.file(name); }
    std::string errors() const { return readFile(file("stderr")); }

    TempDir dir_;
    TempDir home_;
    std::unique_ptr<XvfbServer> server_;
};

struct RecordedKey {
    std::uint64_t read;
    std::string bytes;  // as written: "64", "00 4d"
};

inline std::vector<RecordedKey> keysOf(const std::string& recording) {
    std::vector<RecordedKey> keys;
    std::istringstream in(recording);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("key ", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        RecordedKey k{};
        fields >> k.read;
        std::getline(fields >> std::ws, k.bytes);
        keys.push_back(k);
    }
    return keys;
}

// The player's part of a live session: the keys, the skill, and the serve, typed into
// window `id` through `xdo` (xdotool's arguments), until the recording at `recording`
// holds them all (so the game is in flight when this returns).
inline void playIntoFlight(const std::function<void(std::vector<std::string>)>& xdo,
                           const std::string& id, const std::string& recording) {
    xdo({"windowfocus", "--sync", id});
    xdo({"type", "--delay", "40", "dasn5"});
    xdo({"key", "Return"});
    xdo({"key", "s"});
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (keysOf(readFile(recording)).size() < 7 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_GE(keysOf(readFile(recording)).size(), 7u) << readFile(recording);
}

}  // namespace rovenda::window_testing
