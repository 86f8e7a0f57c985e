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
        wm_ = std::make_unique<WindowManager>(server_->display(), debianKeys_);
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

    // Waits until the window's outside is `wanted`; the last it was.
    OuterGeometry waitForOuter(const std::string& id, const OuterGeometry& wanted) {
        OuterGeometry now;
        const auto end = std::chrono::steady_clock::now() + 20s;
        do {
            now = outerGeometry(server_->display(), id).value_or(OuterGeometry{});
            if (now == wanted) break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return now;
    }

    // Waits until the window manager gives the window the state (or takes it away).
    bool waitForState(const std::string& id, const std::string& state, bool on = true) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        do {
            const std::string states = windowStates(server_->display(), id);
            if ((states.find(state) != std::string::npos) == on) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // Returns once the window has taken every event the display sent it before: a key
    // comes after them, and the window tells in its title that it took one (Pause, twice).
    void handledSoFar(const std::string& id) {
        ASSERT_EQ(xdo({"key", "Pause"}), 0);
        ASSERT_EQ(waitForTitle(id, "Rovenda - paused"), "Rovenda - paused");
        ASSERT_EQ(xdo({"key", "Pause"}), 0);
        ASSERT_NE(waitForTitle(id, "Rovenda( - (?!paused$).*)?"), "Rovenda - paused");
    }

    // Ends a run as closing the window does; its settings are written then.
    void end(std::unique_ptr<RunningProcess>& run) {
        run->signal(SIGINT);
        ASSERT_EQ(statusOf(run->wait(10s)), 0) << errors();
    }

    bool debianKeys_ = false;
    std::unique_ptr<WindowManager> wm_;
};

// The desktop as a player has it: openbox with Debian's own key bindings.
class PlayersDesktop : public DesktopRun {
protected:
    PlayersDesktop() { debianKeys_ = true; }
};

// --- Pause ------------------------------------------------------------------------------

// A replay's title while paused: where it holds.
const std::string pausedReplay =
    "Rovenda - paused, [0-9]+:[0-9]{2}(?:, game [0-9]+(?:, ball [0-9]+)?)?, read [0-9]+ of [0-9]+";

TEST_F(DesktopRun, PauseByKeyAndByMinimizingLeavesTheReplayAsItWas) {
    const std::string recording = data + "/first_bricks.rec";
    auto run = start({"--replay", recording, "--trace", file("window.trace")});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    EXPECT_NE(
        waitForTitle(
            id,
            "Rovenda - replay [0-9]+%, [0-9]+:[0-9]{2}(?:, game [0-9]+(?:, ball [0-9]+)?)?, read [0-9]+ of 230, speed 1"),
        "");
    // In flight by now: the serve comes at the first read.
    std::this_thread::sleep_for(1500ms);

    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    const std::string paused = waitForTitle(id, pausedReplay);
    EXPECT_TRUE(std::regex_match(paused, std::regex(pausedReplay))) << paused;
    // No step while paused: the ball stays where it is, and so does the read.
    const auto before = captureWindow(server_->display(), id);
    std::this_thread::sleep_for(600ms);
    const auto after = captureWindow(server_->display(), id);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->pixels, after->pixels) << "the picture changed while paused";
    EXPECT_EQ(windowTitle(server_->display(), id), paused);
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    EXPECT_NE(
        waitForTitle(
            id,
            "Rovenda - replay [0-9]+%, [0-9]+:[0-9]{2}(?:, game [0-9]+(?:, ball [0-9]+)?)?, read [0-9]+ of 230, speed 1"),
        "");

    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(xdo({"windowminimize", "--sync", id}), 0);
    EXPECT_TRUE(std::regex_match(waitForTitle(id, pausedReplay), std::regex(pausedReplay)));
    std::this_thread::sleep_for(600ms);
    ASSERT_EQ(xdo({"windowactivate", "--sync", id}), 0);
    EXPECT_NE(
        waitForTitle(
            id,
            "Rovenda - replay [0-9]+%, [0-9]+:[0-9]{2}(?:, game [0-9]+(?:, ball [0-9]+)?)?, read [0-9]+ of 230, speed 1"),
        "");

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
    const std::string title = windowTitle(server_->display(), id);
    EXPECT_TRUE(std::regex_match(
        title,
        std::regex("Rovenda - replay 99%, 1:[0-9]{2}, game 1, ball 1, read 3558 of 3560, speed 8")))
        << title;
    ASSERT_EQ(xdo({"key", "Pause"}), 0);
    const std::string paused = waitForTitle(id, pausedReplay);
    EXPECT_TRUE(std::regex_match(
        paused, std::regex("Rovenda - paused, 1:[0-9]{2}, game 1, ball 1, read 3558 of 3560")))
        << paused;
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

// The title after a picture key: the picture's name and its folder.
const std::regex savedTitle("Rovenda - saved (rovenda-[0-9-]+\\.png) in (.*)");

TEST_F(DesktopRun, PrintScreenSavesTheFourByThreePicture) {
    auto run = start({"--mute", "--replay", data + "/serve_wait.rec"});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(xdo({"key", "Print"}), 0);
    const std::string title = waitForTitle(id, "Rovenda - saved .*");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(title, m, savedTitle)) << title;
    EXPECT_EQ(m[2].str(), kept("pictures"));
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

TEST_F(PlayersDesktop, ScrollLockSavesThePictureWhereTheDesktopTakesPrintScreen) {
    auto run = start({"--mute", "--replay", data + "/serve_wait.rec", "--scale", "2"});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(500ms);
    // openbox runs its screenshot tool for Print: the window never sees it.
    ASSERT_EQ(xdo({"key", "Print"}), 0);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(std::filesystem::exists(kept("pictures"))) << "Print reached the window";
    ASSERT_EQ(xdo({"windowactivate", "--sync", id}), 0);
    ASSERT_EQ(xdo({"key", "Scroll_Lock"}), 0);
    const std::string title = waitForTitle(id, "Rovenda - saved .*");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(title, m, savedTitle)) << title;
    const auto picture = readPng(kept("pictures/" + m[1].str()));
    ASSERT_TRUE(picture) << "no picture at " << kept("pictures/" + m[1].str());
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 480);
    run->signal(SIGINT);
    EXPECT_EQ(statusOf(run->wait(5s)), 0) << errors();
}

// --- What the window tells ----------------------------------------------------------------

TEST_F(PlayersDesktop, TheHostKeysShowAtTheStartForAWhile) {
    auto run = start({"--mute"});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    const std::string hint = waitForTitle(id, "Rovenda - .*Pause.*");
    for (const char* key : {"Pause pauses", "Alt+Enter fullscreen", "Print Screen", "Scroll Lock"})
        EXPECT_NE(hint.find(key), std::string::npos) << key << " not in " << hint;
    // Gone after its time, however long the machine takes to get there.
    EXPECT_EQ(waitForTitle(id, "Rovenda", 60s), "Rovenda");
    end(run);
}

TEST_F(PlayersDesktop, TheWindowBelongsToItsMenuEntry) {
    const std::string entry = readFile(data + "/../../../dist/org.rovenda.Rovenda.desktop");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(entry, m, std::regex("\nStartupWMClass=([^\n]*)\n"))) << entry;
    auto run = start({"--mute"});
    const std::string id = window();
    ASSERT_FALSE(id.empty());
    std::string wmClass;
    ASSERT_EQ(runTool({"xprop", "-id", id, "WM_CLASS"}, environment(), &wmClass), 0);
    // WM_CLASS(STRING) = "instance", "class": a dock matches the class.
    EXPECT_NE(wmClass.find(", \"" + m[1].str() + "\"\n"), std::string::npos) << wmClass;
    end(run);
}

// --- Scores and settings ------------------------------------------------------------------

TEST_F(DesktopRun, TheScoreShowsInTheTitleAfterAGameAndIsKept) {
    auto run = start({"--mute", "--speed", "8"});
    const std::string id = focusedWindow();
    ASSERT_FALSE(id.empty());
    chooseKeys();
    // Another window, started before this one, ends a game meanwhile (the scores file as
    // it writes it, under its lock).
    ASSERT_EQ(readFile(kept("state/rovenda/scores")), "");
    std::filesystem::create_directories(kept("state/rovenda"));
    writeFile(kept("state/rovenda/scores"), "last 6000\nbest 6000\n");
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
    // This game is the last; the best is the other window's, which a game of four balls
    // served and never returned does not reach.
    EXPECT_LT(std::stoi(m[1].str()), 6000);
    EXPECT_EQ(m[2], "6000") << "the best went down";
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

// --- The window's place across starts -----------------------------------------------

TEST_F(PlayersDesktop, FiveStartsInARowKeepTheWindowToThePixel) {
    OuterGeometry placed;
    {
        auto run = start({"--mute"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(xdo({"windowsize", "--sync", id, "700", "525"}), 0);
        // xdotool places the frame, as a player dragging it does.
        ASSERT_EQ(xdo({"windowmove", "--sync", id, "301", "170"}), 0);
        std::this_thread::sleep_for(300ms);
        placed = outerGeometry(server_->display(), id).value_or(OuterGeometry{});
        EXPECT_EQ(placed.x, 301);
        EXPECT_EQ(placed.y, 170);
        EXPECT_GT(placed.height, 525) << "openbox should frame the window";
        end(run);
    }
    for (int n = 2; n <= 5; ++n) {
        auto run = start({"--mute"});
        const std::string id = window();
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(waitForOuter(id, placed), placed) << "start " << n;
        end(run);
    }
}

TEST_F(PlayersDesktop, OnAScreenOf320By240TheWindowAndItsTitleBarFit) {
    wm_.reset();
    server_ = std::make_unique<XvfbServer>(320, 240);
    ASSERT_TRUE(server_->running()) << server_->log();
    wm_ = std::make_unique<WindowManager>(server_->display(), true);
    ASSERT_TRUE(wm_->running());
    for (int n = 1; n <= 2; ++n) {
        auto run = start({"--mute"});
        const std::string id = window();
        ASSERT_FALSE(id.empty());
        const OuterGeometry screen{0, 0, 320, 240};
        EXPECT_EQ(waitForOuter(id, screen), screen) << "start " << n;
        if (n == 1) {
            const auto shot = captureWindow(server_->display(), "root");
            ASSERT_TRUE(shot);
            writeImagePng(file("small-screen.png"), *shot);
            // The game's text inside the window, below its title bar.
            const auto lit = std::count_if(shot->pixels.begin() + 25 * 320, shot->pixels.end(),
                                           [](std::uint32_t p) { return (p & 0xFFFFFF) != 0; });
            EXPECT_GT(lit, 100) << "see " << file("small-screen.png");
        }
        end(run);
    }
}

#ifdef ROVENDA_X11_PROBE
TEST_F(PlayersDesktop, MaximizedAndFullscreenAreKeptWithThePlaceAsAWindow) {
    const auto probe = [&](const char* what, const std::string& id) {
        return runTool({ROVENDA_X11_PROBE, what, id}, environment());
    };
    OuterGeometry placed;
    {
        auto run = start({"--mute"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(xdo({"windowsize", "--sync", id, "700", "525"}), 0);
        ASSERT_EQ(xdo({"windowmove", "--sync", id, "200", "100"}), 0);
        // Maximized before the window saw where it was moved, it would keep the place before.
        ASSERT_NO_FATAL_FAILURE(handledSoFar(id));
        placed = outerGeometry(server_->display(), id).value_or(OuterGeometry{});
        ASSERT_EQ(probe("maximize", id), 0);
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_MAXIMIZED_HORZ"));
        end(run);
    }
    {
        // Maximized again; then fullscreen, and closed so.
        auto run = start({"--mute"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_MAXIMIZED_VERT"));
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_MAXIMIZED_HORZ"));
        ASSERT_EQ(xdo({"key", "alt+Return"}), 0);
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_FULLSCREEN"));
        end(run);
    }
    const std::string settings = readFile(kept("config/rovenda/settings"));
    EXPECT_NE(settings.find("\nwindow = 700x525+200+100\n"), std::string::npos) << settings;
    {
        // Fullscreen again; leaving it, maximized; and a plain window, where it was.
        auto run = start({"--mute"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_FULLSCREEN"));
        ASSERT_EQ(xdo({"key", "alt+Return"}), 0);
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_FULLSCREEN", false));
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_MAXIMIZED_HORZ"));
        ASSERT_EQ(probe("unmaximize", id), 0);
        EXPECT_EQ(waitForOuter(id, placed), placed);
        // Fullscreen from a plain window, closed so.
        ASSERT_EQ(xdo({"key", "alt+Return"}), 0);
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_FULLSCREEN"));
        end(run);
    }
    // Started fullscreen and closed so, twice: the place as a window is still kept.
    for (const bool leave : {false, true}) {
        auto run = start({"--mute"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_FULLSCREEN"));
        if (leave) {
            ASSERT_EQ(xdo({"key", "alt+Return"}), 0);
            EXPECT_EQ(waitForOuter(id, placed), placed);
            EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_MAXIMIZED_HORZ", false));
        }
        end(run);
        EXPECT_EQ(errors(), "");
        const std::string kept = readFile(this->kept("config/rovenda/settings"));
        EXPECT_NE(kept.find("\nwindow = 700x525+200+100\n"), std::string::npos) << kept;
    }
}

TEST_F(PlayersDesktop, LeavingFullscreenIntoMaximizedKeepsThePlaceAsAWindow) {
    // On the way back to maximized the window manager makes the window a plain one for a
    // moment, screen-sized: that is no place as a window. Ended maximized, no later event
    // would mend a place taken from that moment; restored and then made as large as the
    // screen, the window is plain again and that size is its place.
    const auto outerOnce = [&](const std::string& id, const auto& wanted) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            const auto now = outerGeometry(server_->display(), id);
            if (now && wanted(*now)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    std::filesystem::create_directories(kept("config/rovenda"));
    for (const bool restored : {false, true}) {
        SCOPED_TRACE(restored ? "restored, then screen-sized" : "ended maximized");
        writeFile(kept("config/rovenda/settings"),
                  "window = 700x525+200+100\nfullscreen = yes\nmaximized = yes\n");
        auto run = start({"--mute"});
        const std::string id = focusedWindow();
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_FULLSCREEN"));
        ASSERT_EQ(xdo({"key", "alt+Return"}), 0);
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_FULLSCREEN", false));
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_MAXIMIZED_VERT"));
        EXPECT_TRUE(waitForState(id, "_NET_WM_STATE_MAXIMIZED_HORZ"));
        if (restored) {
            ASSERT_EQ(runTool({ROVENDA_X11_PROBE, "unmaximize", id}, environment()), 0);
            EXPECT_TRUE(
                outerOnce(id, [](const OuterGeometry& g) { return g.x == 200 && g.y == 100; }));
            ASSERT_NO_FATAL_FAILURE(handledSoFar(id));
            ASSERT_EQ(xdo({"windowsize", "--sync", id, "1280", "1024"}), 0);
            EXPECT_TRUE(outerOnce(id, [](const OuterGeometry& g) { return g.height > 1024; }));
        }
        // Every event of the way taken before the end.
        ASSERT_NO_FATAL_FAILURE(handledSoFar(id));
        end(run);
        EXPECT_EQ(errors(), "");
        // Line by line, the first one too.
        const std::string settings = "\n" + readFile(kept("config/rovenda/settings"));
        EXPECT_NE(
            settings.find(restored ? "\nwindow = 1280x1024+" : "\nwindow = 700x525+200+100\n"),
            std::string::npos)
            << settings;
        EXPECT_NE(settings.find(restored ? "\nmaximized = no\n" : "\nmaximized = yes\n"),
                  std::string::npos)
            << settings;
        EXPECT_NE(settings.find("\nfullscreen = no\n"), std::string::npos) << settings;
    }
}
#endif

// --- The display going away -----------------------------------------------------------

TEST_F(DesktopRun, TheDisplayGoingAwayEndsWithOneLineAndACompleteRecording) {
    // Killed: the server drops the connection; destroyed: another program destroys the
    // window (xdotool's windowclose) and the connection stays.
    for (const std::string how : {"window killed", "window destroyed", "server gone"}) {
        SCOPED_TRACE(how);
        if (!server_) {
            server_ = std::make_unique<XvfbServer>();
            ASSERT_TRUE(server_->running());
        }
        const std::string name = how.substr(how.find(' ') + 1);
        const std::string rec = file(name + "-live.rec");
        const std::string trace = file(name + "-live.trace");
        auto run = start({"--mute", "--record", rec, "--trace", trace});
        const std::string id = how != "server gone" ? focusedWindow() : window();
        ASSERT_FALSE(id.empty());
        if (how != "server gone") {
            chooseKeys();
            std::this_thread::sleep_for(300ms);
            xdo({"key", "s"});
            std::this_thread::sleep_for(1000ms);
            ASSERT_EQ(xdo({how == "window killed" ? "windowkill" : "windowclose", id}), 0);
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
        EXPECT_NE(err.find(how == "window destroyed" ? "destroyed" : "display"), std::string::npos)
            << err;
        const std::string recording = readFile(rec);
        EXPECT_NE(recording.find("\nend "), std::string::npos) << recording;
        EXPECT_GE(keysOf(recording).size(), 7u) << recording;
        EXPECT_EQ(readFile(trace), headless(rec, "--trace", name + "-replayed"));
        EXPECT_NE(readFile(trace).find("step "), std::string::npos);
    }
    // No temporary file behind (they are named after their target, plus a suffix).
    const std::regex temporary(".*\\.(rec|trace)\\..+");
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_FALSE(std::regex_match(entry.path().filename().string(), temporary)) << entry.path();
}

}  // namespace
}  // namespace rovenda
