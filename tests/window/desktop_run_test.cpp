// The window as a desktop program, under Xvfb with openbox managing it: pause, the key
// repeat of its own, Print Screen, the scores and settings it keeps between runs, and its
// end when the display goes away.
#include <gtest/gtest.h>

#include <signal.h>
#include <map>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "services/sound_queue.h"
#include "tests/window/window_run.h"

namespace rovenda {
namespace {

using namespace window_testing;

constexpr int sampleRate = 48000;

class DesktopRun : public WindowRun {
protected:
    void SetUp() override {
        WindowRun::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!onPath("openbox")) GTEST_SKIP() << "openbox is not installed";
        wm_ = std::make_unique<WindowManager>(server_->display());
        ASSERT_TRUE(wm_->running()) << "openbox did not start";
    }

    // The window, once it shows, with the keyboard's focus.
    std::string focusedWindow() {
        std::string id = window();
        if (!id.empty()) {
            EXPECT_EQ(xdo({"windowactivate", "--sync", id}), 0);
        }
        return id;
    }

    // The four keys (right d, left a, serve s, sound n), skill 5 and Enter.
    void chooseKeys() {
        EXPECT_EQ(xdo({"type", "--delay", "40", "dasn5"}), 0);
        EXPECT_EQ(xdo({"key", "Return"}), 0);
    }

    std::unique_ptr<WindowManager> wm_;
};

// --- Pause ------------------------------------------------------------------------------

TEST_F(DesktopRun, PauseByKeyAndByMinimizingLeavesTheReplayAsItWas) {
    const std::string recording = data + "/first_bricks.rec";
    auto run = start({"--replay", recording, "--trace", file("window.trace")});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    EXPECT_NE(waitForTitle(id, "Rovenda - replay [0-9]+%"), "");
    // In flight by now: the serve comes at the first read.
    std::this_thread::sleep_for(1500ms);

    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    EXPECT_EQ(waitForTitle(id, "Rovenda - paused"), "Rovenda - paused");
    // No step while paused: the ball stays where it is.
    const auto before = captureWindow(server_->display(), id);
    std::this_thread::sleep_for(600ms);
    const auto after = captureWindow(server_->display(), id);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->pixels, after->pixels) << "the picture changed while paused";
    EXPECT_EQ(windowTitle(server_->display(), id), "Rovenda - paused");
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    EXPECT_NE(waitForTitle(id, "Rovenda - replay [0-9]+%"), "");

    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(xdo({"windowminimize", "--sync", id}), 0);
    EXPECT_EQ(waitForTitle(id, "Rovenda - paused"), "Rovenda - paused");
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(xdo({"windowactivate", "--sync", id}), 0);
    EXPECT_NE(waitForTitle(id, "Rovenda - replay [0-9]+%"), "");

    ASSERT_EQ(statusOf(run->wait(60s)), 0) << errors();
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));
    // The sound stood still with the game: each of the three brick tones whole, 44 units.
    const auto runs = analyseSound(readSamples(file("audio.raw")), sampleRate);
    int bricks = 0;
    for (const SoundRun& r : runs) {
        if (std::abs(r.frequency - 440) > 440 * 0.02) {
            continue;
        }
        ++bricks;
        EXPECT_NEAR(r.length * SoundQueue::unitsPerSecond, 44, 0.5) << "brick tone " << bricks;
    }
    EXPECT_EQ(bricks, 3);
}

TEST_F(DesktopRun, PausedInTheJingleItsSoundGoesOnWhereItStopped) {
    const std::string recording = data + "/won_game_noise_toggled.rec";
    auto run = start({"--replay", recording, "--speed", "8", "--trace", file("window.trace")});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    // The win's jingle goes with the background's flashes: pause at the first.
    bool flashing = false;
    const auto end = std::chrono::steady_clock::now() + 100s;
    while (!flashing && std::chrono::steady_clock::now() < end) {
        const auto shot = captureWindow(server_->display(), id);
        if (shot && shot->width == 960) {
            const std::uint32_t c = shot->at(480, 300);
            flashing = c != 0x0000AA && c != 0x000000 && shot->at(5, 300) == c;
        }
        if (!flashing) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(flashing) << "no flash seen";
    // The jingle waits for its notes after the 3558th read of 3560, and no read comes
    // while it plays: 99 of a hundred (never rounded up to 100 before the end).
    EXPECT_EQ(readFile(recording).substr(readFile(recording).rfind("end ")), "end 3560\n");
    EXPECT_EQ(windowTitle(server_->display(), id), "Rovenda - replay 99%");
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    EXPECT_EQ(waitForTitle(id, "Rovenda - paused"), "Rovenda - paused");
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    ASSERT_EQ(statusOf(run->wait(100s)), 0) << errors();
    EXPECT_EQ(readFile(file("window.trace")), headless(recording, "--trace", "headless.trace"));

    // The pause is the long silence within the jingle; without it, the eight phrases are
    // whole: 1760 Hz for 175 units, 25 silent, 1319 Hz for 175, 25 silent.
    auto runs = analyseSound(readSamples(file("audio.raw")), sampleRate);
    const auto jingle = std::find_if(runs.begin(), runs.end(), [](const SoundRun& r) {
        return std::abs(r.frequency - 1760) < 1760 * 0.02;
    });
    const auto pause = std::find_if(
        jingle, runs.end(), [](const SoundRun& r) { return r.frequency == 0 && r.length > 0.8; });
    ASSERT_NE(pause, runs.end()) << "no pause in the sound";
    const auto units = [](const SoundRun& r) { return r.length * SoundQueue::unitsPerSecond; };
    const auto near = [](double f, double wanted) { return std::abs(f - wanted) < wanted * 0.02; };
    std::size_t at = static_cast<std::size_t>(pause - runs.begin());
    const double pausedAt = pause->start;
    if (at > 0 && at + 1 < runs.size() && runs[at - 1].frequency != 0 &&
        near(runs[at + 1].frequency, runs[at - 1].frequency)) {
        // Paused within a note: its two halves are the one note.
        runs[at - 1].length += runs[at + 1].length;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(at),
                   runs.begin() + static_cast<std::ptrdiff_t>(at + 2));
        at = runs.size();
    }
    // Otherwise it was paused in a silence (or where a note meets one), which the pause's
    // long silence holds: that silence of the phrase has no length to check.
    int phrases = 0;
    int afterThePause = 0;
    for (std::size_t i = 0; i + 3 < runs.size(); ++i) {
        if (!near(runs[i].frequency, 1760) || runs[i + 1].frequency != 0 ||
            !near(runs[i + 2].frequency, 1319) || runs[i + 3].frequency != 0)
            continue;
        ++phrases;
        if (runs[i].start > pausedAt) ++afterThePause;
        EXPECT_NEAR(units(runs[i]), 175, 1.5) << "phrase " << phrases;
        if (i + 1 != at) {
            EXPECT_NEAR(units(runs[i + 1]), 25, 1.5) << "phrase " << phrases;
        }
        EXPECT_NEAR(units(runs[i + 2]), 175, 1.5) << "phrase " << phrases;
    }
    EXPECT_EQ(phrases, 8);
    // Paused at the first flash, the sound stopped there, not when the queue ran dry.
    EXPECT_GE(afterThePause, 5);
}

TEST_F(DesktopRun, LosingTheFocusPausesAGameInPlayWhichReplaysTheSame) {
    auto run = start({"--mute", "--record", file("live.rec"), "--trace", file("live.trace")});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(waitForTitle(id, "Rovenda"), "Rovenda");
    chooseKeys();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdo({"key", "s"}), 0);
    std::this_thread::sleep_for(300ms);
    // Another window takes the focus.
    auto second = start({"--mute", "--scale", "1"});
    std::string secondId;
    for (int i = 0; i < 200 && secondId.empty(); ++i) {
        std::string out;
        xdo({"search", "--name", "^Rovenda"}, &out);
        std::istringstream ids(out);
        for (std::string w; ids >> w;)
            if (w != id) secondId = w;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(secondId.empty());
    ASSERT_EQ(xdo({"windowactivate", "--sync", secondId}), 0);
    EXPECT_EQ(waitForTitle(id, "Rovenda - paused"), "Rovenda - paused");
    ASSERT_EQ(xdo({"windowactivate", "--sync", id}), 0);
    EXPECT_EQ(waitForTitle(id, "Rovenda"), "Rovenda");
    std::this_thread::sleep_for(300ms);
    second->signal(SIGINT);
    run->signal(SIGINT);
    ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();
    const std::string trace = readFile(file("live.trace"));
    EXPECT_NE(trace.find("step "), std::string::npos) << "the ball should have flown";
    EXPECT_EQ(trace, headless(file("live.rec"), "--trace", "replayed.trace"));
}

// --- Key repeat -------------------------------------------------------------------------

TEST_F(DesktopRun, AHeldKeyRepeatsAtTheSetRateWhateverTheDesktopsRepeat) {
    // The desktop repeating not at all, and faster than the window's own rate.
    for (const std::vector<std::string>& desktop :
         {std::vector<std::string>{"r", "off"},
          std::vector<std::string>{"r", "rate", "200", "50"}}) {
        SCOPED_TRACE("xset " + desktop[1]);
        std::vector<std::string> xset = {"xset"};
        xset.insert(xset.end(), desktop.begin(), desktop.end());
        ASSERT_EQ(runTool(xset, environment()), 0);
        const std::string recording = file("live-" + desktop[1] + ".rec");
        auto run = start({"--mute", "--record", recording, "--key-repeat", "250,10"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        chooseKeys();
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(xdo({"keydown", "d"}), 0);
        std::this_thread::sleep_for(2500ms);
        ASSERT_EQ(xdo({"keyup", "d"}), 0);
        std::this_thread::sleep_for(300ms);
        run->signal(SIGINT);
        ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();

        // The six keys of the choice, the press, then its repeats.
        const auto keys = keysOf(readFile(recording));
        ASSERT_GE(keys.size(), 7u);
        std::vector<std::uint64_t> gaps;  // from the press to the first repeat, and on
        for (std::size_t i = 6; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].bytes, "64") << "key " << i;
            if (i > 6) gaps.push_back(keys[i].read - keys[i - 1].read);
        }
        // At least ten repeats at 10 a second over 2.25 s.
        ASSERT_GE(gaps.size(), 10u) << "a held key should repeat";
        // Between two keys the game reads the keyboard once a tick (30 a second) and once
        // more for the key itself: 10 a second is a key every three ticks, four reads.
        std::vector<std::uint64_t> repeats(gaps.begin() + 1, gaps.end());
        std::sort(repeats.begin(), repeats.end());
        const std::uint64_t median = repeats[repeats.size() / 2];
        EXPECT_GE(median, 3u);
        EXPECT_LE(median, 5u);
        // The first repeat waits the delay: 250 ms, seven or eight ticks and the key's read.
        // A loaded machine can stall the window for a tick or two, whose reads the pace
        // clock drops: the delay then counts fewer reads, as every repeat gap does. Two
        // and a half periods stay longer than one, however many ticks were dropped.
        EXPECT_GT(gaps.front(), median);
        EXPECT_LE(gaps.front(), 11u);
    }
}

// A window stopped (SIGSTOP) with a key held, for seconds: when it goes on, the repeats of
// the stall are not let in at once (they would fill the buffer's fifteen and move the
// paddle fifteen steps unseen), as the pace clock does not make up the stall's ticks.
TEST_F(DesktopRun, AStallWithAKeyHeldLetsNoBurstOfRepeatsIn) {
    ASSERT_EQ(runTool({"xset", "r", "off"}, environment()), 0);
    const std::string recording = file("stall.rec");
    auto run = start({"--mute", "--record", recording, "--key-repeat", "250,30"});
    ASSERT_FALSE(focusedWindow().empty());
    chooseKeys();
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(xdo({"keydown", "d"}), 0);
    std::this_thread::sleep_for(700ms);
    run->signal(SIGSTOP);
    std::this_thread::sleep_for(3s);  // 90 repeats' time at 30 a second
    run->signal(SIGCONT);
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(xdo({"keyup", "d"}), 0);
    std::this_thread::sleep_for(300ms);
    run->signal(SIGINT);
    ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();

    const auto keys = keysOf(readFile(recording));
    ASSERT_GE(keys.size(), 7u);
    std::map<std::uint64_t, int> atRead;  // the held key's repeats a read took
    for (std::size_t i = 6; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].bytes, "64") << "key " << i;
        ++atRead[keys[i].read];
    }
    int most = 0;
    for (const auto& [read, count] : atRead) most = std::max(most, count);
    // Repeats 33 ms apart, a read a tick of 33 ms: one a read, two when the two beats
    // drift against each other; the stall adds one, not ninety.
    EXPECT_LE(most, 2) << "a burst of repeats after the stall";
    // And the key repeated before and after it: 0.45 s and 0.7 s at 30 a second.
    EXPECT_GE(keys.size() - 6, 25u);
    EXPECT_LE(keys.size() - 6, 1 + 1 + 45u);
}

#ifdef ROVENDA_X11_PROBE
TEST_F(DesktopRun, TheCursorHidesWhileKeysAreTypedAndInFullscreen) {
    const auto cursor = [&] {
        std::string out;
        runTool({ROVENDA_X11_PROBE, "cursor"}, environment(), &out);
        return out.substr(0, out.find('\n'));
    };
    const auto waitFor = [&](const std::string& wanted) {
        std::string now;
        for (int i = 0; i < 100 && (now = cursor()) != wanted; ++i)
            std::this_thread::sleep_for(30ms);
        return now;
    };
    auto run = start({"--mute"});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(xdo({"mousemove", "--window", id, "100", "100"}), 0);
    EXPECT_EQ(waitFor("shown"), "shown");
    ASSERT_EQ(xdo({"key", "d"}), 0);
    EXPECT_EQ(waitFor("hidden"), "hidden");
    ASSERT_EQ(xdo({"mousemove", "--window", id, "200", "150"}), 0);
    EXPECT_EQ(waitFor("shown"), "shown");
    ASSERT_EQ(xdo({"key", "alt+Return"}), 0);
    EXPECT_EQ(waitFor("hidden"), "hidden");
    // In fullscreen the mouse moving does not bring it back.
    ASSERT_EQ(xdo({"mousemove", "300", "300"}), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(cursor(), "hidden");
    run->signal(SIGINT);
    EXPECT_EQ(statusOf(run->wait(5s)), 0) << errors();
}
#endif

// --- Print Screen -----------------------------------------------------------------------

TEST_F(DesktopRun, PrintScreenSavesTheFourByThreePicture) {
    auto run = start({"--mute", "--replay", data + "/serve_wait.rec"});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(xdo({"key", "Print"}), 0);
    const std::string title = waitForTitle(id, "Rovenda - saved rovenda-[0-9-]+\\.png");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(title, m, std::regex("Rovenda - saved (rovenda-[0-9-]+\\.png)")))
        << title;
    const auto picture = readPng(kept("pictures/" + m[1].str()));
    ASSERT_TRUE(picture) << "no picture at " << kept("pictures/" + m[1].str());
    EXPECT_EQ(picture->width * 3, picture->height * 4);
    EXPECT_EQ(picture->width, 960);
    // The blue field of the serve wait, as the window shows it.
    const auto shot = captureWindow(server_->display(), id);
    ASSERT_TRUE(shot);
    EXPECT_EQ(picture->at(480, 400), shot->at(480, 400));
    run->signal(SIGINT);
    EXPECT_EQ(statusOf(run->wait(5s)), 0) << errors();
}

// --- Scores and settings ------------------------------------------------------------------

TEST_F(DesktopRun, TheScoreShowsInTheTitleAfterAGameAndIsKept) {
    auto run = start({"--mute", "--speed", "8"});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    chooseKeys();
    // Serve each ball as it comes, the paddle left where it is, until the game is over.
    const std::regex over("Rovenda - last ([0-9]+), best ([0-9]+)");
    std::string title;
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        title = windowTitle(server_->display(), id);
        if (std::regex_match(title, over)) break;
        xdo({"key", "s"});
        std::this_thread::sleep_for(200ms);
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(title, m, over)) << title;
    EXPECT_EQ(m[1], m[2]) << "the first game is the best so far";
    EXPECT_EQ(readFile(kept("state/rovenda/scores")),
              "last " + m[1].str() + "\nbest " + m[2].str() + "\n");
    run->signal(SIGINT);
    ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();

    // The next run shows them from its start.
    auto next = start({"--mute"});
    const std::string nextId = window();
    EXPECT_EQ(waitForTitle(nextId, "Rovenda - last.*"), title);
    next->signal(SIGINT);
    EXPECT_EQ(statusOf(next->wait(5s)), 0) << errors();
}

TEST_F(DesktopRun, TheWindowIsKeptAcrossRunsAndTheCommandLineWins) {
    const auto sizeOf = [&](const std::string& id) {
        std::optional<Image> shot;
        for (int i = 0; i < 50; ++i) {
            shot = captureWindow(server_->display(), id);
            if (shot) break;
            std::this_thread::sleep_for(50ms);
        }
        return shot ? std::pair{shot->width, shot->height} : std::pair{0, 0};
    };
    const auto waitForSize = [&](const std::string& id, std::pair<int, int> wanted) {
        std::pair<int, int> size;
        for (int i = 0; i < 100; ++i) {
            size = sizeOf(id);
            if (size == wanted) break;
            std::this_thread::sleep_for(50ms);
        }
        return size;
    };
    {
        auto run = start({"--mute", "--scale", "2"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(waitForSize(id, {640, 480}), (std::pair{640, 480}));
        ASSERT_EQ(xdo({"windowsize", "--sync", id, "800", "600"}), 0);
        EXPECT_EQ(waitForSize(id, {800, 600}), (std::pair{800, 600}));
        // Never smaller than 320 x 240.
        ASSERT_EQ(xdo({"windowsize", id, "100", "100"}), 0);
        std::this_thread::sleep_for(300ms);
        const auto small = sizeOf(id);
        EXPECT_GE(small.first, 320);
        EXPECT_GE(small.second, 240);
        ASSERT_EQ(xdo({"windowsize", "--sync", id, "800", "600"}), 0);
        EXPECT_EQ(waitForSize(id, {800, 600}), (std::pair{800, 600}));
        std::this_thread::sleep_for(300ms);
        run->signal(SIGINT);
        ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();
    }
    const std::string settings = readFile(kept("config/rovenda/settings"));
    EXPECT_NE(settings.find("window = 800x600"), std::string::npos) << settings;
    {
        // As the last run left it; Alt+Enter to fullscreen before the end.
        auto run = start({"--mute"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(waitForSize(id, {800, 600}), (std::pair{800, 600}));
        ASSERT_EQ(xdo({"key", "alt+Return"}), 0);
        EXPECT_EQ(waitForSize(id, {1280, 1024}), (std::pair{1280, 1024}));
        run->signal(SIGINT);
        ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();
    }
    EXPECT_NE(readFile(kept("config/rovenda/settings")).find("fullscreen = yes"),
              std::string::npos);
    {
        auto run = start({"--mute"});
        const std::string id = window();
        EXPECT_EQ(waitForSize(id, {1280, 1024}), (std::pair{1280, 1024}));
        run->signal(SIGINT);
        ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();
    }
    {
        // --scale on the command line wins: a window of that size.
        auto run = start({"--mute", "--scale", "1"});
        const std::string id = window();
        EXPECT_EQ(waitForSize(id, {320, 240}), (std::pair{320, 240}));
        run->signal(SIGINT);
        ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();
    }
    // A settings file that cannot be written: one line, and the game went on.
    std::filesystem::remove_all(kept("config/rovenda"));
    writeFile(kept("config/rovenda"), "not a folder");
    auto run = start({"--mute"});
    ASSERT_FALSE(window().empty());
    run->signal(SIGINT);
    ASSERT_EQ(statusOf(run->wait(5s)), 0) << errors();
    const std::string err = errors();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("config/rovenda"), std::string::npos) << err;
}

// --- The display going away -----------------------------------------------------------

TEST_F(DesktopRun, TheDisplayGoingAwayEndsWithOneLineAndACompleteRecording) {
    for (const std::string how : {"window killed", "server gone"}) {
        SCOPED_TRACE(how);
        if (!server_) {
            server_ = std::make_unique<XvfbServer>();
            ASSERT_TRUE(server_->running());
        }
        const std::string rec = file(how[0] + std::string("-live.rec"));
        const std::string trace = file(how[0] + std::string("-live.trace"));
        auto run = start({"--mute", "--record", rec, "--trace", trace});
        const std::string id = how == "window killed" ? focusedWindow() : window();
        ASSERT_FALSE(id.empty());
        if (how == "window killed") {
            chooseKeys();
            std::this_thread::sleep_for(300ms);
            xdo({"key", "s"});
            std::this_thread::sleep_for(1000ms);
            ASSERT_EQ(xdo({"windowkill", id}), 0);
        } else {
            xdo({"windowfocus", "--sync", id});
            chooseKeys();
            std::this_thread::sleep_for(300ms);
            xdo({"key", "s"});
            std::this_thread::sleep_for(1000ms);
            wm_.reset();
            server_.reset();
        }
        ASSERT_EQ(statusOf(run->wait(10s)), 1) << errors();
        const std::string err = errors();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("display"), std::string::npos) << err;
        const std::string recording = readFile(rec);
        EXPECT_NE(recording.find("\nend "), std::string::npos) << recording;
        EXPECT_GE(keysOf(recording).size(), 7u) << recording;
        EXPECT_EQ(readFile(trace), headless(rec, "--trace", how[0] + std::string("-replayed")));
        EXPECT_NE(readFile(trace).find("step "), std::string::npos);
    }
    // No temporary file behind (they are named after their target, plus a suffix).
    const std::regex temporary(".*\\.(rec|trace)\\..+");
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_FALSE(std::regex_match(entry.path().filename().string(), temporary)) << entry.path();
}

}  // namespace
}  // namespace rovenda
