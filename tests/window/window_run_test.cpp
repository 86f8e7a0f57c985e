// The real program in its window, on an Xvfb display of each test's own, with SDL's disk
// audio driver writing what the loudspeaker plays to a file (16-bit mono samples at the
// rate the host asks for, 48 kHz, as the driver takes any format as it is given).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "hosts/core/picture_box.h"
#include "hosts/window/window_size.h"
#include "picture/sharp_scaler.h"
#include "services/host.h"
#include "services/sound_queue.h"
#include "tests/support/headless_run.h"
#include "tests/window/window_run.h"

namespace rovenda {
namespace {

using namespace window_testing;
using Clock = std::chrono::steady_clock;

constexpr int sampleRate = 48000;

double units(double seconds) { return seconds * SoundQueue::unitsPerSecond; }
double secondsOfUnits(double u) { return u / SoundQueue::unitsPerSecond; }

// The least a window replay of a won game can take at `speed`: a tick of the pace for
// every read that finds no key, and the jingle's eight phrases (two quarter notes, 400
// units each) waited for one after the other on the wall clock. Without those waits the
// run ends some eight seconds sooner.
double paceAndJingle(const std::string& recording, double speed) {
    const testing::HeadlessRun run = testing::runRecording(readFile(recording));
    EXPECT_GE(run.soundWaits, 8) << "the headless run of " << recording << " did not win";
    // One tick of slack for when the pace clock starts.
    return (static_cast<double>(run.holds) - 1) / (30 * speed) + 8 * secondsOfUnits(400);
}
bool near(double frequency, double wanted) { return std::abs(frequency - wanted) < wanted * 0.02; }

// --- The picture -------------------------------------------------------------------

// The recording of the serve wait, ended soon: its last screen is what the window shows.
std::string referenceRecording(const std::string& path) {
    std::string text = readFile(data + "/serve_wait.rec");
    text = std::regex_replace(text, std::regex("end [0-9]+"), "end 40");
    writeFile(path, text);
    return path;
}

// Pixels of the window that differ from the screen: the centre of each screen pixel's
// place in the box, and the bars around the box, which must be black.
int mismatches(const Image& shot, const Image& screen, const PixelRect& box) {
    int bad = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const int wx = box.x + static_cast<int>((x + 0.5) * box.w / screen.width);
            const int wy = box.y + static_cast<int>((y + 0.5) * box.h / screen.height);
            if (shot.at(wx, wy) != screen.at(x, y)) ++bad;
        }
    }
    for (int y = 0; y < shot.height; y += 7)
        for (int x = 0; x < shot.width; x += 7) {
            const bool inside = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
            if (!inside && shot.at(x, y) != 0) ++bad;
        }
    return bad;
}

// Runs the serve wait in the window with `args`, and checks the window's picture against
// the headless screenshot: its size, the box the picture fills, each screen pixel's
// colour at its place, and black bars. `resize` resizes the window first.
class WindowPicture : public WindowRun {
public:
    void check(const std::vector<std::string>& args, int width, int height, PixelRect box,
               const std::string& name, std::optional<std::pair<int, int>> resize = {}) {
        headless(referenceRecording(file("ref.rec")), "--screenshot", "ref.png");
        const auto screen = readPng(file("ref.png"));
        ASSERT_TRUE(screen);
        std::vector<std::string> all = args;
        for (const char* a : {"--mute", "--replay"}) all.emplace_back(a);
        all.push_back(data + "/serve_wait.rec");
        auto run = start(all);
        const std::string id = window();
        ASSERT_FALSE(id.empty());
        if (resize)
            runTool({"xdotool", "windowsize", id, std::to_string(resize->first),
                     std::to_string(resize->second)},
                    environment());
        // The window shows the screen within a few ticks; allow a slow machine its time.
        std::optional<Image> shot;
        int bad = -1;
        const auto end = Clock::now() + 10s;
        do {
            shot = captureWindow(server_->display(), id);
            if (shot && shot->width == width && shot->height == height) {
                bad = mismatches(*shot, *screen, box);
                if (bad == 0) break;
            }
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < end);
        ASSERT_TRUE(shot) << "no picture of the window";
        writeImagePng("window-" + name + ".png", *shot);  // for a look, beside the test
        EXPECT_EQ(shot->width, width);
        EXPECT_EQ(shot->height, height);
        EXPECT_EQ(bad, 0) << "pixels off their place or colour; see window-" << name << ".png";
        run->signal(SIGINT);
        EXPECT_EQ(statusOf(run->wait(5s)), 0) << errors();
    }
};

TEST_F(WindowPicture, FourByThreeByDefault) { check({}, 960, 720, {0, 0, 960, 720}, "classic"); }

TEST_F(WindowPicture, SquarePixels) {
    check({"--aspect", "square"}, 960, 600, {0, 0, 960, 600}, "square");
}

TEST_F(WindowPicture, ScaleTwo) { check({"--scale", "2"}, 640, 480, {0, 0, 640, 480}, "scale2"); }

TEST_F(WindowPicture, IntegerScaleKeepsTheShape) {
    check({"--integer-scale"}, 960, 720, {0, 0, 960, 720}, "integer");
}

TEST_F(WindowPicture, IntegerScaleKeepsTheShapeAtOtherSizes) {
    // One whole factor for both axes, 4:3 kept: 2 x 320 by 2 x 240, then 3 x.
    check({"--integer-scale"}, 1000, 700, {180, 110, 640, 480}, "integer-1000x700",
          std::pair{1000, 700});
    check({"--integer-scale"}, 1100, 850, {70, 65, 960, 720}, "integer-1100x850",
          std::pair{1100, 850});
}

TEST_F(WindowPicture, ResizedWindowIsLetterboxed) {
    check({}, 1000, 500, {166, 0, 667, 500}, "resized", std::pair{1000, 500});
}

// --- The sound, and the game the same as headless --------------------------------------

// A recording named alone, as a file manager's "open with" passes it (the menu entry's
// %f), replays in the window as --replay does.
TEST_F(WindowRun, ARecordingNamedAloneReplaysInTheWindow) {
    const std::string recording = data + "/first_bricks.rec";
    auto run = start({recording, "--speed", "8", "--trace", file("window.trace")});
    ASSERT_EQ(statusOf(run->wait(150s)), 0) << errors();
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));
}

TEST_F(WindowRun, ReplayPlaysTheHeadlessGameWithItsSound) {
    const std::string recording = data + "/won_game_noise_toggled.rec";
    auto run = start({"--replay", recording, "--speed", "8", "--trace", file("window.trace")});
    ASSERT_EQ(statusOf(run->wait(150s)), 0) << errors();
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));

    const auto samples = readSamples(file("audio.raw"));
    const auto runs = analyseSound(samples, sampleRate);
    const double sample = 1.0 / sampleRate;
    // Where a tone follows another without a pause, the square is at whatever phase the
    // two meet in, which the machine's load moves (it moves when the tones before began),
    // and where the crossings place that meeting is good to about a period only. How much
    // of its frequency the stretch holds is the same at any phase: the tone strength over
    // a window around the run, against the strength within it, is its length, in units.
    // A neighbour's piece inside the window adds at most 1 / (pi * d) of a second, d being
    // how far its frequency (or a harmonic's) is from the tone's: 0.4 units at most here.
    const auto held = [&](const SoundRun& r, double frequency) {
        const auto window = [&](double from, double to) {
            return std::pair{static_cast<std::size_t>(from * sampleRate),
                             static_cast<std::size_t>((to - from) * sampleRate)};
        };
        const auto [in, inCount] = window(r.start + 0.01, r.start + r.length - 0.01);
        const auto [around, aroundCount] = window(r.start - 0.005, r.start + r.length + 0.005);
        const double height = toneStrength(samples, in, inCount, frequency, sampleRate);
        EXPECT_GT(height, 0.1) << frequency << " Hz";
        return units(toneStrength(samples, around, aroundCount, frequency, sampleRate) *
                     static_cast<double>(aroundCount) / height / sampleRate);
    };
    // The win's jingle: eight phrases of 1760 Hz for 175 units, 25 silent, 1319 Hz for
    // 175, 25 silent (units of 1.5 / 582.6 s).
    int phrases = 0;
    std::size_t first = 0;
    for (std::size_t i = 1; i + 3 < runs.size(); ++i) {
        if (!near(runs[i].frequency, 1760) || runs[i + 1].frequency != 0 ||
            !near(runs[i + 2].frequency, 1319) || runs[i + 3].frequency != 0)
            continue;
        if (phrases++ == 0) first = i;
        // The pitch, as a filter tuned to it hears it.
        const auto at = [&](std::size_t k) {
            return static_cast<std::size_t>(runs[k].start * sampleRate);
        };
        const auto count = [&](std::size_t k) {
            return static_cast<std::size_t>(runs[k].length * sampleRate);
        };
        EXPECT_GT(toneStrength(samples, at(i), count(i), 1760, sampleRate), 0.2);
        EXPECT_LT(toneStrength(samples, at(i), count(i), 1319, sampleRate), 0.01);
        EXPECT_GT(toneStrength(samples, at(i + 2), count(i + 2), 1319, sampleRate), 0.2);
        EXPECT_LT(toneStrength(samples, at(i + 2), count(i + 2), 1760, sampleRate), 0.01);
        // The first follows the winning brick's tone without a pause.
        if (runs[i - 1].frequency == 0) {
            EXPECT_NEAR(runs[i].length, secondsOfUnits(175), 3 * sample) << "phrase " << phrases;
        } else {
            EXPECT_NEAR(held(runs[i], 1760), 175, 0.5) << "phrase " << phrases;
        }
        EXPECT_NEAR(runs[i + 1].length, secondsOfUnits(25), 3 * sample) << "phrase " << phrases;
        EXPECT_NEAR(runs[i + 2].length, secondsOfUnits(175), 3 * sample) << "phrase " << phrases;
        // The queue may stand empty a moment before the next phrase comes.
        EXPECT_GE(runs[i + 3].length, secondsOfUnits(25) - 3 * sample) << "phrase " << phrases;
    }
    EXPECT_EQ(phrases, 8);
    // The winning brick's tone, 440 Hz for two ticks (44 units), sounds right before.
    ASSERT_GT(first, 0u);
    const SoundRun& brick = runs[first - 1];
    EXPECT_TRUE(near(brick.frequency, 440)) << brick.frequency;
    // It follows an 880 Hz tone without a pause.
    EXPECT_NEAR(held(brick, 440), 44, 0.5);
}

TEST_F(WindowRun, BrickTonesSoundWhenTheBallHits) {
    auto run = start({"--replay", data + "/first_bricks.rec"});
    ASSERT_EQ(statusOf(run->wait(60s)), 0) << errors();
    const auto runs = analyseSound(readSamples(file("audio.raw")), sampleRate);
    int bricks = 0;
    // A resting device writes nothing, so a tone may open or close the file.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!near(runs[i].frequency, 440)) continue;
        ++bricks;
        // Each stands alone at a pace of 30 steps a second: exactly its 44 units.
        if (i > 0) {
            EXPECT_EQ(runs[i - 1].frequency, 0);
        }
        if (i + 1 < runs.size()) {
            EXPECT_EQ(runs[i + 1].frequency, 0);
        }
        EXPECT_NEAR(runs[i].length * sampleRate, secondsOfUnits(44) * sampleRate, 2.0);
    }
    EXPECT_EQ(bricks, 3);
}

TEST_F(WindowRun, VolumeScalesTheSound) {
    const auto loudest = [&](const std::vector<std::string>& args) {
        auto run = start(args);
        EXPECT_EQ(statusOf(run->wait(60s)), 0) << errors();
        int peak = 0;
        for (const std::int16_t s : readSamples(file("audio.raw")))
            peak = std::max(peak, std::abs(s));
        return peak;
    };
    const std::string recording = data + "/first_bricks.rec";
    const int full = loudest({"--replay", recording, "--speed", "4"});
    const int quarter = loudest({"--replay", recording, "--speed", "4", "--volume", "25"});
    const int none = loudest({"--replay", recording, "--speed", "4", "--volume=0"});
    ASSERT_GT(full, 1000);
    EXPECT_NEAR(static_cast<double>(quarter) / full, 0.25, 0.01);
    EXPECT_EQ(none, 0);
}

TEST_F(WindowRun, WithoutAnAudioDeviceOneLineAndTheSameGame) {
    const std::string recording = data + "/won_game_noise_toggled.rec";
    const auto startTime = Clock::now();
    auto run = start({"--replay", recording, "--speed", "8", "--trace", file("window.trace")},
                     {"SDL_AUDIODRIVER=no-such-driver"});
    // A player started from the menu has no terminal: the window says it too.
    const std::string id = window();
    EXPECT_EQ(waitForTitle(id, "Rovenda - no audio device"), "Rovenda - no audio device");
    ASSERT_EQ(statusOf(run->wait(150s)), 0) << errors();
    const double seconds = std::chrono::duration<double>(Clock::now() - startTime).count();
    const std::string err = errors();
    EXPECT_NE(err.find("no audio device"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));
    EXPECT_GT(seconds, paceAndJingle(recording, 8)) << "the jingle did not wait";
}

TEST_F(WindowRun, MutedSilentlyAndTheSameGame) {
    const std::string recording = data + "/won_game_noise_toggled.rec";
    const auto startTime = Clock::now();
    auto run =
        start({"--mute", "--replay", recording, "--speed", "8", "--trace", file("window.trace")});
    ASSERT_EQ(statusOf(run->wait(150s)), 0) << errors();
    const double seconds = std::chrono::duration<double>(Clock::now() - startTime).count();
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));
    EXPECT_GT(seconds, paceAndJingle(recording, 8)) << "the jingle did not wait";
}

// --- Keys, recordings and the ways out ---------------------------------------------------

TEST_F(WindowRun, KeysTypedIntoTheWindowPlayAndAreRecorded) {
    auto run = start({"--mute", "--record", file("live.rec"), "--trace", file("live.trace")});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    const auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(runTool(args, environment()), 0) << args[1];
    };
    xdo({"windowfocus", "--sync", id});
    // The four keys (right, left, serve, noise), the skill and Enter; then the serve.
    xdo({"type", "--delay", "40", "dasn5"});
    xdo({"key", "Return"});
    std::this_thread::sleep_for(300ms);
    xdo({"key", "s"});
    std::this_thread::sleep_for(300ms);
    // Held down, the key repeats at the window's own rate and the paddle keeps moving.
    xdo({"keydown", "d"});
    std::this_thread::sleep_for(1500ms);
    xdo({"keyup", "d"});
    // Alt+Enter belongs to the host: no key for the game.
    xdo({"key", "alt+Return"});
    std::this_thread::sleep_for(300ms);
    run->signal(SIGINT);
    ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();

    const std::string recording = readFile(file("live.rec"));
    const auto keys = keysOf(recording);
    ASSERT_GE(keys.size(), 7u) << recording;
    const std::vector<std::string> typed = {"64", "61", "73", "6e", "35", "0d", "73"};
    for (std::size_t i = 0; i < typed.size(); ++i)
        EXPECT_EQ(keys[i].bytes, typed[i]) << "key " << i;
    std::size_t repeats = 0;
    for (std::size_t i = typed.size(); i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].bytes, "64") << "key " << i;
        ++repeats;
    }
    EXPECT_GE(repeats, 8u) << "a held key should repeat";

    // The recording replays headless to the very same game.
    const std::string trace = readFile(file("live.trace"));
    EXPECT_EQ(trace, headless(file("live.rec"), "--trace", "replayed.trace"));
    std::istringstream steps(trace);
    std::string line;
    std::set<std::string> paddle;
    while (std::getline(steps, line))
        if (line.rfind("step ", 0) == 0)
            paddle.insert(line.substr(line.rfind(' ', line.rfind(' ') - 1)));
    EXPECT_GT(paddle.size(), 2u) << "the paddle should have moved";
}

TEST_F(WindowRun, CtrlCEndsTheRunAndKeepsTheRecording) {
    auto run = start({"--mute", "--record", file("c.rec")});
    ASSERT_FALSE(window().empty());
    std::this_thread::sleep_for(200ms);
    run->signal(SIGINT);
    EXPECT_EQ(statusOf(run->wait(3s)), 0) << errors();
    const std::string recording = readFile(file("c.rec"));
    EXPECT_EQ(recording.rfind("rovenda-recording 1", 0), 0u) << recording;
    EXPECT_NE(recording.find("\nend "), std::string::npos) << recording;
}

// A recording that ends with its `end` line, and a headless replay of it.
void expectComplete(const std::string& recording) {
    const std::string text = readFile(recording);
    const auto last = text.rfind("\nend ");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.find('\n', last + 1), text.size() - 1) << text;
}

TEST_F(WindowRun, AnEndFromOutsideLeavesACompleteRecordingThatReplays) {
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string name = "end" + std::to_string(signal);
        auto run =
            start({"--mute", "--record", file(name + ".rec"), "--trace", file(name + ".trace")});
        const std::string id = window();
        ASSERT_FALSE(id.empty());
        playIntoFlight(
            [&](std::vector<std::string> args) {
                args.insert(args.begin(), "xdotool");
                EXPECT_EQ(runTool(args, environment()), 0) << args[1];
            },
            id, file(name + ".rec"));
        run->signal(signal);
        ASSERT_EQ(statusOf(run->wait(60s)), 0) << errors();
        expectComplete(file(name + ".rec"));
        // The same game to the last step, replayed headless.
        const std::string trace = readFile(file(name + ".trace"));
        EXPECT_NE(trace.find("\nlaunch 1 "), std::string::npos) << trace;
        EXPECT_EQ(headless(file(name + ".rec"), "--trace", name + ".replayed"), trace);
    }
    // Nothing beside the outputs: no temporary file of any of them.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        const std::string n = entry.path().filename().string();
        EXPECT_TRUE(n == "stdout" || n == "stderr" || n.rfind("end", 0) == 0) << n;
        EXPECT_EQ(std::count(n.begin(), n.end(), '.'), n.rfind("end", 0) == 0 ? 1 : 0) << n;
    }
}

TEST_F(WindowRun, ADisplayThatGoesLeavesACompleteRecording) {
    const struct {
        const char* name;
        std::vector<std::string> xdotool;  // empty: the X server is stopped
    } cases[] = {
        {"window destroyed by another client", {"windowclose"}},
        {"connection killed by another client", {"windowkill"}},
        {"X server gone", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rec = file(std::string(c.name).substr(0, 6) + ".rec");
        auto run = start({"--mute", "--record", rec, "--trace", rec + ".trace"});
        const std::string id = window();
        ASSERT_FALSE(id.empty());
        const auto xdo = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            EXPECT_EQ(runTool(args, environment()), 0) << args[1];
        };
        playIntoFlight(xdo, id, rec);
        if (c.xdotool.empty()) {
            server_.reset();
        } else {
            std::vector<std::string> args = c.xdotool;
            args.push_back(id);
            xdo(args);
        }
        // The X library ends the program as an error; the recording is complete all the same.
        const auto status = statusOf(run->wait(60s));
        ASSERT_TRUE(status) << "the program went on without its display";
        EXPECT_NE(*status, 0);
        expectComplete(rec);
        const std::string replayed = headless(rec, "--trace", "replayed.trace");
        EXPECT_NE(replayed.find("\nlaunch 1 "), std::string::npos) << replayed;
    }
}

// --- Watching a replay -------------------------------------------------------------

// A replay watched with its keys: paused, a step of one read, a jump of ten seconds and
// one to the next serve, each landing on the screen a headless replay cut at that read
// ends on; the speeds in the title; and the game, to its end, the headless one.
class WatchedReplay : public WindowRun {
public:
    // The replay of `args` started, its window found and focused, and paused: the read it
    // holds at (-1 when it never paused).
    long long startPaused(const std::vector<std::string>& args,
                          std::unique_ptr<RunningProcess>& run, std::string& id) {
        run = start(args);
        id = window();
        if (id.empty()) return -1;
        xdo({"windowfocus", "--sync", id});
        EXPECT_NE(waitForTitle(id, "Rovenda - replay .*"), "");
        EXPECT_EQ(xdo({"key", "Pause"}), 0);
        return pausedAt(id);
    }
    // The ticks held, and the balls launched, by a headless replay of `text` cut before
    // read `read`.
    static std::uint64_t holdsAt(const std::string& text, long long read) {
        return testing::runRecording(testing::cutRecording(text, static_cast<std::uint64_t>(read)))
            .holds;
    }
    static std::size_t launchesAt(const std::string& text, long long read) {
        const std::string trace =
            testing::runRecording(testing::cutRecording(text, static_cast<std::uint64_t>(read)))
                .trace;
        std::size_t n = 0;
        for (std::size_t i = trace.find("launch "); i != std::string::npos;
             i = trace.find("\nlaunch ", i + 1))
            ++n;
        return n;
    }

    // Waits for the paused title; the reads made, as it says them (-1 when it never came).
    long long pausedAt(const std::string& id, long long other = -1) {
        const std::regex paused(
            "Rovenda - paused, [0-9]+:[0-9]{2}(?:, game [0-9]+(?:, ball [0-9]+)?)?, read ([0-9]+) of ([0-9]+)");
        const auto end = Clock::now() + 30s;
        std::smatch m;
        std::string title;
        do {
            title = windowTitle(server_->display(), id);
            if (std::regex_match(title, m, paused) && std::stoll(m[1]) != other)
                return std::stoll(m[1]);
            std::this_thread::sleep_for(20ms);
        } while (Clock::now() < end);
        ADD_FAILURE() << "the title stayed " << title;
        return -1;
    }
    // The window shows what a headless replay of `text` cut before read `read` ends on,
    // and over its bottom edge the position bar at that read of the replay's `length`.
    void showsCut(const std::string& id, const std::string& text, long long read,
                  long long length) {
        const std::string name = "cut" + std::to_string(read);
        writeFile(file(name + ".rec"),
                  testing::cutRecording(text, static_cast<std::uint64_t>(read)));
        headless(file(name + ".rec"), "--screenshot", name + ".png");
        const auto screen = readPng(file(name + ".png"));
        ASSERT_TRUE(screen);
        // The bar: the window's last 3 rows of 720 (a 240th), light grey as far as the
        // part of the replay made, dark grey beyond.
        const int band = 717;
        const long long filled =
            std::llround(960.0 * static_cast<double>(read) / static_cast<double>(length));
        const auto mismatches = [&](const Image& shot) {
            int bad = 0;
            for (int y = 0; y < screen->height; ++y)
                for (int x = 0; x < screen->width; ++x) {
                    const int wx = static_cast<int>((x + 0.5) * 960 / screen->width);
                    const int wy = static_cast<int>((y + 0.5) * 720 / screen->height);
                    if (wy < band && shot.at(wx, wy) != screen->at(x, y)) ++bad;
                }
            for (int y = band; y < 720; ++y)
                for (int x = 0; x < 960; ++x)
                    if (shot.at(x, y) != (x < filled ? 0xC8C8C8u : 0x404040u)) ++bad;
            return bad;
        };
        // Paused: the picture stands, once the window has drawn it.
        int bad = -1;
        std::optional<Image> shot;
        const auto end = Clock::now() + 10s;
        do {
            shot = captureWindow(server_->display(), id);
            if (shot && shot->width == 960 && shot->height == 720) bad = mismatches(*shot);
            if (bad != 0) std::this_thread::sleep_for(50ms);
        } while (bad != 0 && Clock::now() < end);
        if (shot) writeImagePng("window-" + name + ".png", *shot);
        EXPECT_EQ(bad, 0) << "not the screen before read " << read << "; see window-" << name
                          << ".png";
    }
};

TEST_F(WatchedReplay, StepsJumpsAndSpeedsOfAReplayWatchedKeepItsGame) {
    // Four balls, and text screens between them.
    const std::string recording = data + "/../../data/text_screens.rec";
    const std::string text = readFile(recording);
    const std::uint64_t length = 8030;
    ASSERT_NE(text.find("end " + std::to_string(length)), std::string::npos);
    auto run = start({"--mute", "--replay", recording, "--trace", file("window.trace")});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    xdo({"windowfocus", "--sync", id});
    EXPECT_NE(
        waitForTitle(
            id,
            "Rovenda - replay [0-9]+%, [0-9]+:[0-9]{2}(?:, game [0-9]+(?:, ball [0-9]+)?)?, read [0-9]+ of 8030, speed 1"),
        "");
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    const long long paused = pausedAt(id);
    ASSERT_GE(paused, 0);

    // A step: one read more, and the replay holds again.
    ASSERT_EQ(xdo({"key", "period"}), 0);
    const long long stepped = pausedAt(id, paused);
    EXPECT_EQ(stepped, paused + 1);
    showsCut(id, text, stepped, length);

    // Ten seconds on: the first read at which 300 ticks more have been held.
    ASSERT_EQ(xdo({"key", "Right"}), 0);
    const long long ten = pausedAt(id, stepped);
    const auto holds = [&](long long read) {
        return testing::runRecording(testing::cutRecording(text, static_cast<std::uint64_t>(read)))
            .holds;
    };
    const std::uint64_t from = holds(stepped);
    EXPECT_GE(holds(ten), from + 300) << "read " << ten;
    EXPECT_LT(holds(ten - 1), from + 300) << "read " << ten;
    showsCut(id, text, ten, length);

    // On to the next serve: the first read after it.
    const auto launches = [&](long long read) {
        const std::string trace =
            testing::runRecording(testing::cutRecording(text, static_cast<std::uint64_t>(read)))
                .trace;
        std::size_t n = 0;
        for (std::size_t at = trace.find("launch "); at != std::string::npos;
             at = trace.find("\nlaunch ", at + 1))
            ++n;
        return n;
    };
    ASSERT_EQ(xdo({"key", "Next"}), 0);
    const long long ball = pausedAt(id, ten);
    EXPECT_GT(ball, ten);
    EXPECT_EQ(launches(ball), launches(ten) + 1) << "read " << ball;
    EXPECT_EQ(launches(ball - 1), launches(ten)) << "read " << ball;
    showsCut(id, text, ball, length);

    // The speeds, from 1/4 to 8 and no further either way.
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    const std::string playing =
        "Rovenda - replay [0-9]+%, [0-9]+:[0-9]{2}(?:, game [0-9]+(?:, ball [0-9]+)?)?, read [0-9]+ of 8030, speed ";
    EXPECT_NE(waitForTitle(id, playing + "1"), "");
    for (const char* speed : {"1/2", "1/4", "1/4"}) {
        ASSERT_EQ(xdo({"key", "bracketleft"}), 0);
        EXPECT_NE(waitForTitle(id, playing + speed), "") << speed;
    }
    for (const char* speed : {"1/2", "1", "2", "4", "8", "8"}) {
        ASSERT_EQ(xdo({"key", "bracketright"}), 0);
        EXPECT_NE(waitForTitle(id, playing + speed), "") << speed;
    }
    // On to the end at 8 and ten seconds a jump: the very game of the headless replay.
    for (int i = 0; i < 8; ++i) {
        xdo({"key", "Right"});
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_EQ(statusOf(run->wait(120s)), 0) << errors();
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));
}

// Jumps back: ten seconds, to the serve of this ball, within two seconds of a serve to
// the one before, and to the start. Each makes the replay again from its start, unseen,
// and lands paused on the screen a headless replay cut at its target ends on; the trace
// and the sound log, to the end, are the headless ones, each event once.
TEST_F(WatchedReplay, JumpsBackLandWhereAStraightReplayIsAndKeepItsGame) {
    const std::string recording = data + "/../../data/text_screens.rec";
    const std::string text = readFile(recording);
    const long long length = 8030;
    auto run = start({"--mute", "--replay", recording, "--trace", file("window.trace"),
                      "--sound-log", file("window.log")});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    xdo({"windowfocus", "--sync", id});
    EXPECT_NE(waitForTitle(id, "Rovenda - replay .*"), "");
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    long long at = pausedAt(id);
    ASSERT_GE(at, 0);
    const auto cut = [&](long long read) {
        return testing::runRecording(testing::cutRecording(text, static_cast<std::uint64_t>(read)));
    };
    const auto launches = [&](long long read) {
        const std::string trace = cut(read).trace;
        std::size_t n = 0;
        for (std::size_t i = trace.find("launch "); i != std::string::npos;
             i = trace.find("\nlaunch ", i + 1))
            ++n;
        return n;
    };
    // The reads after the next two serves (the first read of a replay cut there that has
    // the ball launched), and ten seconds into the second of them twice.
    const auto key = [&](const char* name) {
        EXPECT_EQ(xdo({"key", name}), 0);
        at = pausedAt(id, at);
        return at;
    };
    const std::size_t served = launches(at);  // the first serve comes at once
    ASSERT_LE(served, 1u);
    const long long first = key("Next");
    const long long second = key("Next");
    ASSERT_EQ(launches(first), served + 1);
    ASSERT_EQ(launches(first - 1), served);
    ASSERT_EQ(launches(second), served + 2);
    ASSERT_EQ(launches(second - 1), served + 1);
    key("Right");
    const long long twenty = key("Right");

    // Ten seconds back: the first read at which 300 ticks fewer than there were held.
    const long long ten = key("Left");
    const std::uint64_t target = cut(twenty).holds - 300;
    EXPECT_GE(cut(ten).holds, target) << "read " << ten;
    EXPECT_LT(cut(ten - 1).holds, target) << "read " << ten;
    showsCut(id, text, ten, length);
    // Back a ball, ten seconds into it: its own serve; at once again: the one before.
    EXPECT_EQ(key("Prior"), second);
    showsCut(id, text, second, length);
    EXPECT_EQ(key("Prior"), first);
    showsCut(id, text, first, length);
    // Before the first serve: the start; ten seconds back from a second in, the same.
    if (served == 1) {
        const long long one = key("Prior");
        EXPECT_EQ(launches(one), 1u);
        EXPECT_EQ(launches(one - 1), 0u);
        EXPECT_EQ(key("Left"), 0);
    } else {
        EXPECT_EQ(key("Prior"), 0);
    }
    showsCut(id, text, 0, length);

    // On to the end at 8 times.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(xdo({"key", "bracketright"}), 0);
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    ASSERT_EQ(statusOf(run->wait(120s)), 0) << errors();
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));
    EXPECT_EQ(readFile(file("window.log")), headless(recording, "--sound-log", "headless.log"));
}

// A jump is silent: paused, jumps on over the game's tones and back over them again
// (the replay made again from its start) write no sound at all; going on, the sound
// from there on plays: the win's jingle, whole.
TEST_F(WatchedReplay, AJumpIsSilentAndTheSoundGoesOnFromItsTarget) {
    // The sound on from read 6 to 200 (a brick's 440 Hz at read 29 first) and from 3300
    // to the end; the win's jingle after the last brick, near the end at 3560.
    const std::string recording = data + "/won_game_noise_toggled.rec";
    auto run = start({"--replay", recording, "--trace", file("window.trace")});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    xdo({"windowfocus", "--sync", id});
    EXPECT_NE(waitForTitle(id, "Rovenda - replay .*"), "");
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    long long at = pausedAt(id);
    ASSERT_GE(at, 0);
    // Whatever played before the pause is the straight replay's; from here on, nothing
    // may sound until the replay goes on.
    std::this_thread::sleep_for(300ms);
    const std::size_t quiet = readSamples(file("audio.raw")).size();
    while (at < 3000) {
        ASSERT_EQ(xdo({"key", "Right"}), 0);
        at = pausedAt(id, at);
        ASSERT_GE(at, 0);
    }
    ASSERT_LT(at, 3300);
    ASSERT_EQ(xdo({"key", "Left"}), 0);
    at = pausedAt(id, at);
    ASSERT_GE(at, 2500);
    std::this_thread::sleep_for(300ms);
    const std::vector<std::int16_t> paused = readSamples(file("audio.raw"));
    const std::size_t loud = static_cast<std::size_t>(
        std::count_if(paused.begin() + static_cast<std::ptrdiff_t>(std::min(quiet, paused.size())),
                      paused.end(), [](std::int16_t s) { return s != 0; }));
    EXPECT_EQ(loud, 0u) << "samples sounding while paused and jumping";

    for (int i = 0; i < 3; ++i) ASSERT_EQ(xdo({"key", "bracketright"}), 0);
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    ASSERT_EQ(statusOf(run->wait(120s)), 0) << errors();
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));
    // The jingle, after the jumps: eight phrases of 1760 Hz, a silence, 1319 Hz.
    const std::vector<std::int16_t> all = readSamples(file("audio.raw"));
    const std::vector<std::int16_t> after(all.begin() + static_cast<std::ptrdiff_t>(paused.size()),
                                          all.end());
    const auto runs = analyseSound(after, sampleRate);
    int phrases = 0;
    for (std::size_t i = 0; i + 2 < runs.size(); ++i)
        if (near(runs[i].frequency, 1760) && runs[i + 1].frequency == 0 &&
            near(runs[i + 2].frequency, 1319))
            ++phrases;
    EXPECT_EQ(phrases, 8);
}

// The demo's end: a jump past it (ten seconds on three times from read 645, or on a ball
// past the last serve) stops there and holds, paused, on the last screen, the window
// open; the title tells the time, the game and the ball. Going on from there ends the
// replay with the headless replay's game. The position bar takes a click: read 645 is
// where the click falls on the bar.
TEST_F(WatchedReplay, AJumpPastTheEndHoldsPausedOnTheLastScreen) {
    const std::string recording = data + "/../../../docs/demo.rec";
    const std::string text = readFile(recording);
    const long long length = 900;
    ASSERT_NE(text.find("end 900"), std::string::npos);
    std::unique_ptr<RunningProcess> run;
    std::string id;
    long long at =
        startPaused({"--mute", "--replay", recording, "--trace", file("window.trace")}, run, id);
    ASSERT_GE(at, 0);

    // The bar spans the window's 960 columns at its bottom: column x is the part
    // (x + 0.5) / 960 of the replay, read 645 at column 687.
    ASSERT_EQ(xdo({"mousemove", "--window", id, "687", "712", "click", "1"}), 0);
    at = pausedAt(id, at);
    EXPECT_EQ(at, 645);
    const std::size_t balls = launchesAt(text, 645);
    const std::uint64_t seconds = holdsAt(text, 645) / 30;
    char clock[48];
    std::snprintf(clock, sizeof clock, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    EXPECT_EQ(windowTitle(server_->display(), id), std::string("Rovenda - paused, ") + clock +
                                                       ", game 1, ball " + std::to_string(balls) +
                                                       ", read 645 of 900");
    showsCut(id, text, 645, length);

    for (int i = 0; i < 3; ++i) ASSERT_EQ(xdo({"key", "Right"}), 0);
    EXPECT_EQ(pausedAt(id, 645), length);
    showsCut(id, text, length, length);
    // Back to the start, and a ball on past the last serve: the end again.
    ASSERT_EQ(xdo({"key", "Home"}), 0);
    EXPECT_EQ(pausedAt(id, length), 0);
    for (std::size_t i = 0; i <= balls; ++i) ASSERT_EQ(xdo({"key", "Next"}), 0);
    EXPECT_EQ(pausedAt(id, 0), length);
    EXPECT_FALSE(run->wait(300ms)) << "the window closed at the end of a jump";

    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    ASSERT_EQ(statusOf(run->wait(60s)), 0) << errors();
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));
}

// Held, Right goes on ten seconds at each of the desktop's repeats, each from where the
// jump under way is going; dragged, the bar lands where it is let go.
TEST_F(WatchedReplay, HeldRightRepeatsAndTheBarIsDragged) {
    const std::string recording = data + "/../../data/text_screens.rec";
    const std::string text = readFile(recording);
    std::unique_ptr<RunningProcess> run;
    std::string id;
    long long at = startPaused({"--mute", "--replay", recording}, run, id);
    ASSERT_GE(at, 0);
    const std::uint64_t from = holdsAt(text, at);
    // The X server repeats a key held past its delay (660 ms) 25 times a second.
    ASSERT_EQ(xdo({"keydown", "Right"}), 0);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(xdo({"keyup", "Right"}), 0);
    at = pausedAt(id, at);
    EXPECT_GE(holdsAt(text, at), from + 5 * 300) << "read " << at;

    // Pressed at a quarter, dragged to three quarters, let go there.
    ASSERT_EQ(xdo({"mousemove", "--window", id, "240", "715", "mousedown", "1"}), 0);
    ASSERT_EQ(xdo({"mousemove", "--window", id, "600", "715"}), 0);
    ASSERT_EQ(xdo({"mousemove", "--window", id, "719", "715", "mouseup", "1"}), 0);
    const long long dragged = std::llround(719.5 / 960 * 8030);
    EXPECT_EQ(pausedAt(id, at), dragged);
    showsCut(id, text, dragged, 8030);
    run->signal(SIGTERM);
    EXPECT_EQ(statusOf(run->wait(20s)), 0) << errors();
}

// A recording with no `end` (its program killed) replays as the game so far: the title
// says so, as standard error does.
TEST_F(WindowRun, ACutShortRecordingIsToldInTheTitle) {
    std::string text = readFile(data + "/../../../docs/demo.rec");
    text.erase(text.rfind("end "));
    const auto keys = keysOf(text);
    ASSERT_FALSE(keys.empty());
    writeFile(file("cut.rec"), text);
    auto run = start({"--mute", "--replay", file("cut.rec")});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    const std::string told = "Rovenda - the recording is cut short: the game so far, to read " +
                             std::to_string(keys.back().read + 1);
    EXPECT_EQ(waitForTitle(id, told), told);
    EXPECT_NE(errors().find("the recording is cut short"), std::string::npos) << errors();
    run->signal(SIGTERM);
    EXPECT_EQ(statusOf(run->wait(20s)), 0) << errors();
}

#ifdef ROVENDA_X11_PROBE
TEST_F(WindowRun, ClosingTheWindowEndsTheRun) {
    auto run = start({"--replay", data + "/serve_wait.rec"});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(runTool({ROVENDA_X11_PROBE, "close", id}, environment()), 0);
    EXPECT_EQ(statusOf(run->wait(3s)), 0) << errors();
}
#endif

TEST_F(WindowRun, AScaleTooLargeForTheDesktopIsReducedWithOneLine) {
    // 5 x 320 by 5 x 240 is 1600 x 1200, on a 1280 x 1024 screen: 4 x fits.
    auto run = start({"--mute", "--scale", "5"});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    std::optional<Image> shot;
    for (int i = 0; i < 100 && !(shot && shot->width == 1280); ++i) {
        shot = captureWindow(server_->display(), id);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 1280);
    EXPECT_EQ(shot->height, 960);
    run->signal(SIGINT);
    EXPECT_EQ(statusOf(run->wait(5s)), 0) << errors();
    const std::string err = errors();
    EXPECT_EQ(err, "rovenda: --scale 5 is too large for the desktop; using 4\n");
}

// --- No display ------------------------------------------------------------------------

TEST(WindowWithoutDisplay, OneLineNamingHeadless) {
    TempDir dir;
    // Folders of its own: the settings of whoever runs the tests are not read.
    RunningProcess run(
        binary, {},
        childOptions({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "HOME=" + dir.path(),
                      "XDG_CONFIG_HOME=" + dir.file("c"), "XDG_STATE_HOME=" + dir.file("s")},
                     dir.file("out"), dir.file("err")));
    EXPECT_EQ(statusOf(run.wait(20s)), 1);
    const std::string err = readFile(dir.file("err"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
}

// The window's recording is made once the window is open; a place that cannot take it is
// refused before: without a display, the refusal comes, not "no display".
TEST(WindowWithoutDisplay, ARecordingThatCannotBeMadeIsRefusedBeforeTheWindow) {
    TempDir dir;
    writeFile(dir.file("file"), "x");
    const auto run = [&](const std::string& path) {
        RunningProcess program(
            binary, {"--record", path},
            childOptions({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "HOME=" + dir.path(),
                          "XDG_CONFIG_HOME=" + dir.file("c"), "XDG_STATE_HOME=" + dir.file("s")},
                         dir.file("out"), dir.file("err")));
        return statusOf(program.wait(20s));
    };
    for (const std::string& path :
         {dir.file("missing/game.rec"), dir.file("file/game.rec"), std::string("/proc/game.rec")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run(path), 2);
        const std::string err = readFile(dir.file("err"));
        EXPECT_EQ(err.rfind("rovenda: " + path + ": cannot be written: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // One that can: no display, and nothing made.
    EXPECT_EQ(run(dir.file("game.rec")), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("game.rec")));
}

TEST(WindowWithoutDisplay, AnInvisibleDriverAskedForOnPurpose) {
    TempDir dir;
    const std::string recording = data + "/first_bricks.rec";
    RunningProcess run(
        binary,
        {"--mute", "--speed", "8", "--replay", recording, "--trace", dir.file("window.trace")},
        // Folders of its own: the settings and scores of whoever runs the tests are neither
        // read nor written.
        childOptions(
            {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen", "HOME=" + dir.path(),
             "XDG_CONFIG_HOME=" + dir.file("c"), "XDG_STATE_HOME=" + dir.file("s")},
            dir.file("out"), dir.file("err")));
    EXPECT_EQ(statusOf(run.wait(60s)), 0) << readFile(dir.file("err"));
    EXPECT_EQ(runTool({binary, "--headless", "--replay", recording, "--trace",
                       dir.file("headless.trace")},
                      {}),
              0);
    EXPECT_EQ(readFile(dir.file("window.trace")), readFile(dir.file("headless.trace")));
}

}  // namespace
}  // namespace rovenda
