// The window's game pads and touch controls, in this process, on an Xvfb display of the
// test's own: SDL's virtual joysticks stand in for pads (they are the standard layout,
// each button in the game controller API's order), pushed finger events for a touch
// screen. A whole game is played by a pad alone (a second pad plugged in and out in the
// middle of it), and by touch alone, and each recording replays headless to the same
// trace. (Each test runs in a process of its own under CTest, so setenv is safe.)
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/memory_file.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "formats/recording_writer.h"
#include "game/flow.h"
#include "hosts/core/run_again.h"
#include "hosts/window/sdl_host.h"
#include "hosts/window/touch_layout.h"
#include "services/errors.h"
#include "services/machine.h"
#include "services/program.h"
#include "tests/support/headless_run.h"
#include "tests/window/window_run.h"
#include "tests/window/window_support.h"

namespace rovenda {
namespace {

using namespace window_testing;

// A virtual pad: attached when made, detached when it goes.
class VirtualPad {
public:
    VirtualPad() {
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
    }
    ~VirtualPad() {
        if (joystick_ == nullptr) return;
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        SDL_JoystickClose(joystick_);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool ok() const { return joystick_ != nullptr; }
    void set(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    }

private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// The window host with a hand on its controls: before each keyboard read it does the
// next thing of its plan, then hands the call on. The plan follows the game by what the
// host hears (a line typed) and what the game tells (its start, its balls lost). What it
// presses are numbers its hand knows (a pad's buttons, the touch controls).
class Player final : public Host, public GameEvents {
public:
    struct Plan {
        std::vector<int> keys;   // for the four key prompts
        std::vector<int> skill;  // at the skill prompt
        int left, serve, no;
    };
    using Hand = std::function<void(int what, bool down)>;

    Player(std::unique_ptr<Host> window, Plan plan, Hand hand)
        : window_(std::move(window)), plan_(std::move(plan)), hand_(std::move(hand)) {}

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        if (++calls_ > 5000) throw ProgramExit{99};  // the plan got stuck
        act();
        window_->deliverKeys(read, keyboard);
    }
    void hold(const Screen& screen) override { window_->hold(screen); }
    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        window_->waitForSound(screen, keyboard);
    }
    std::int32_t timeOfDay() override { return window_->timeOfDay(); }
    void connectSound(SoundQueue* queue) override {
        Host::connectSound(queue);
        window_->connectSound(queue);
    }
    void lineEntry(bool typing) noexcept override {
        lineTyped_ = typing;
        window_->lineEntry(typing);
    }
    void finish(const Screen& screen) override { window_->finish(screen); }

    void gameStarted(const GameState&) override { phase_ = Phase::play; }
    void stepDone(const GameState& st, FlightOutcome outcome) override {
        if (outcome == FlightOutcome::gameWon ||
            (outcome == FlightOutcome::ballLost && st.ballNumber >= 4))
            phase_ = Phase::question;
    }

    // Called with each read's call number, before the plan's step.
    std::function<void(long calls)> during;
    bool lineTyped() const { return lineTyped_; }

private:
    enum class Phase { keys, play, question };

    // Presses `what` for three reads, then lets it go and waits `gap` more.
    void tap(int what, long gap = 8) {
        hand_(what, true);
        pressed_ = what;
        nextAt_ = calls_ + 3;
        gap_ = gap;
    }

    void act() {
        if (during) during(calls_);
        if (calls_ < nextAt_) return;
        if (pressed_ >= 0) {
            hand_(pressed_, false);
            pressed_ = -1;
            nextAt_ = calls_ + gap_;
            return;
        }
        switch (phase_) {
        case Phase::keys:
            if (lineTyped_) {
                if (skillDone_ < plan_.skill.size()) tap(plan_.skill[skillDone_++]);
            } else if (chosen_ < plan_.keys.size()) {
                tap(plan_.keys[chosen_++]);
            }
            return;
        case Phase::play:
            // Serve whenever a ball waits, with the paddle held away to the left, so that
            // each ball is soon lost.
            if (!leftHeld_) {
                hand_(plan_.left, true);
                leftHeld_ = true;
            }
            tap(plan_.serve, 40);
            return;
        case Phase::question:
            if (leftHeld_) {
                hand_(plan_.left, false);
                leftHeld_ = false;
            }
            // "n", then any key for the stop notice.
            tap(answered_++ == 0 ? plan_.no : plan_.serve);
            return;
        }
    }

    std::unique_ptr<Host> window_;
    Plan plan_;
    Hand hand_;
    long calls_ = 0;
    long nextAt_ = 30;
    int pressed_ = -1;
    long gap_ = 8;
    Phase phase_ = Phase::keys;
    bool lineTyped_ = false;
    std::size_t chosen_ = 0;
    std::size_t skillDone_ = 0;
    int answered_ = 0;
    bool leftHeld_ = false;
};

// What a whole game left: its trace and its recording.
struct Played {
    RunResult result;
    std::string trace;
    std::string recording;
};

Played play(Player& player) {
    MemoryFile trace, recording;
    TraceWriter traceWriter(trace.file());
    RecordingWriter recordingWriter(recording.file());
    GameEventList events;
    events.add(&traceWriter);
    events.add(&player);
    Played p;
    {
        Machine machine(player, recordingWriter);
        p.result = runRovenda(machine, events);
        player.finish(machine.screen);
        recordingWriter.finish(machine.keyboard.readsMade());
    }
    p.trace = trace.text();
    p.recording = recording.text();
    return p;
}

// "n" answered the question, and then the serve ("any key") ended the program; what else
// came after it is the paddle's left on its way up and serves typed while the program
// was ending (a host's rest makes a tick's reads at once).
bool answeredNo(const std::vector<RecordedKey>& keys) {
    std::size_t no = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].bytes == "6e") no = i;
    if (no == keys.size()) return false;
    bool served = false;
    for (std::size_t i = no + 1; i < keys.size(); ++i) {
        if (keys[i].bytes != "20" && keys[i].bytes != "00 4b") return false;
        served = served || keys[i].bytes == "20";
    }
    return served;
}

std::size_t launches(const std::string& trace) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = trace.find("launch ", at)) != std::string::npos; ++at) ++n;
    return n;
}

class WindowPad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->running()) << "Xvfb did not start: " << server_->log();
        useDisplayInThisProcess(server_->display(), dir_);
        // The virtual pads need the joystick subsystem before the host opens its pads.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK); }

    TempDir dir_;
    std::unique_ptr<XvfbServer> server_;
};

TEST_F(WindowPad, AWholeGamePlayedByAPadReplaysToTheSameTrace) {
    HostSettings settings;
    settings.speed = 8;
    settings.mute = true;
    std::string error;
    auto window = makeSdlHost(settings, std::nullopt, error);
    ASSERT_TRUE(window) << error;
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    using B = SDL_GameControllerButton;
    // The skill: 5, up twice, and the south button types it.
    Player player(
        std::move(window),
        {{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
          SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X},
         {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_A},
         SDL_CONTROLLER_BUTTON_DPAD_LEFT,
         SDL_CONTROLLER_BUTTON_A,
         SDL_CONTROLLER_BUTTON_B},
        [&](int b, bool down) { pad.set(static_cast<B>(b), down); });
    // A second pad plugged in and out during the play: nothing but its own keys changes.
    std::unique_ptr<VirtualPad> second;
    std::set<std::string> titles;  // the window's, while the line is typed
    player.during = [&](long calls) {
        if (player.lineTyped()) titles.insert(SDL_GetWindowTitle(SDL_GetWindowFromID(1)));
        if (calls == 200) second = std::make_unique<VirtualPad>();
        if (calls == 250) second->set(SDL_CONTROLLER_BUTTON_Y, true);
        if (calls == 255) second->set(SDL_CONTROLLER_BUTTON_Y, false);
        // Removed with its right held: the right stops with it.
        if (calls == 260) second->set(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
        if (calls == 300) second.reset();
    };
    const Played played = play(player);
    ASSERT_EQ(played.result.status, 0) << played.result.error;
    // The skill the pad chose, and the whole game: every ball launched and lost.
    EXPECT_EQ(played.trace.rfind("game 0.699999988 ", 0), 0u) << played.trace.substr(0, 80);
    EXPECT_EQ(launches(played.trace), 4u);
    // The value stepped to, beside the picture: in the title.
    const std::string stepped =
        "Rovenda - skill 7: up and down to choose, the south button to enter";
    EXPECT_EQ(titles.count(stepped), 1u);
    EXPECT_EQ(titles.count("Rovenda - skill 6: up and down to choose, the south button to enter"),
              1u);
    // The keys it typed: the four controls, the value and Enter, the serves and the
    // paddle's left (and the second pad's "y"), "n" and one more.
    const auto keys = keysOf(played.recording);
    ASSERT_GE(keys.size(), 9u);
    const std::vector<std::string> first = {"00 4d", "00 4b", "20", "73", "37", "0d"};
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(keys[i].bytes, first[i]) << i;
    EXPECT_TRUE(answeredNo(keys));
    EXPECT_EQ(testing::runRecording(played.recording).trace, played.trace);

    // The second pad was taken (its "y" typed while it was there), and the first pad's
    // left, held all along, repeated on through its coming and going: a key every nine
    // reads (30 a second against 240 reads a second), none missing.
    std::vector<std::uint64_t> lefts;
    bool yes = false;
    for (const RecordedKey& k : keys) {
        // Read n is the (n + 1)-th call.
        if (k.bytes == "79") yes = yes || (k.read >= 249 && k.read <= 265);
        if (k.bytes == "00 4b" && k.read >= 150 && k.read <= 350) lefts.push_back(k.read);
    }
    EXPECT_TRUE(yes) << "the second pad's button was not typed";
    std::size_t rights = 0, rightsAfter = 0;  // the second pad's, held until it went
    for (const RecordedKey& k : keys) {
        if (k.bytes != "00 4d" || k.read < 200) continue;
        ++rights;
        rightsAfter += k.read > 300;
    }
    EXPECT_GE(rights, 1u);
    EXPECT_EQ(rightsAfter, 0u) << "a pad gone still typing";
    ASSERT_GE(lefts.size(), 15u);
    for (std::size_t i = 1; i < lefts.size(); ++i)
        EXPECT_LE(lefts[i] - lefts[i - 1], 12u)
            << "no left between reads " << lefts[i - 1] << " and " << lefts[i];
}

// The same by the touch controls alone: synthetic fingers (SDL takes them without a touch
// screen) on the controls where the window draws them, the keypad for the skill (a digit
// taken back with Backspace), and a second finger tapping Serve while the first holds Left.
TEST_F(WindowPad, AWholeGamePlayedByTouchReplaysToTheSameTrace) {
    HostSettings settings;
    settings.speed = 8;
    settings.mute = true;
    std::string error;
    auto window = makeSdlHost(settings, std::nullopt, error);
    ASSERT_TRUE(window) << error;
    SDL_Window* shown = SDL_GetWindowFromID(1);
    ASSERT_NE(shown, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(shown, &w, &h);
    bool lineTyped = false;
    const auto finger = [&](Uint32 type, SDL_FingerID id, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = static_cast<float>(x) / static_cast<float>(w);
        e.tfinger.y = static_cast<float>(y) / static_cast<float>(h);
        e.tfinger.windowID = SDL_GetWindowID(shown);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    // Each control pressed by a finger of its own, at the middle of its button in the
    // layout the window draws for the prompt.
    const auto hand = [&](int what, bool down) {
        const auto c = static_cast<Control>(what);
        const TouchLayout layout = touchLayout(w, h, lineTyped);
        for (const TouchButton& b : layout.buttons) {
            if (b.control != c) continue;
            finger(down ? SDL_FINGERDOWN : SDL_FINGERUP, 10 + what, b.rect.x + b.rect.w / 2,
                   b.rect.y + b.rect.h / 2);
            return;
        }
        ADD_FAILURE() << controlName(c) << " is not shown" << (lineTyped ? " at the keypad" : "");
    };
    const auto n = [](Control c) { return static_cast<int>(c); };
    Player player(
        std::move(window),
        {{n(Control::right), n(Control::left), n(Control::serve), n(Control::sound)},
         {n(Control::digit8), n(Control::backspace), n(Control::digit7), n(Control::enter)},
         n(Control::left),
         n(Control::serve),
         n(Control::no)},
        hand);
    player.during = [&](long calls) {
        lineTyped = player.lineTyped();
        // The first touch shows the controls.
        if (calls == 5) finger(SDL_FINGERDOWN, 1, w / 2, h / 2);
        if (calls == 6) finger(SDL_FINGERUP, 1, w / 2, h / 2);
    };
    const Played played = play(player);
    ASSERT_EQ(played.result.status, 0) << played.result.error;
    EXPECT_EQ(played.trace.rfind("game 0.699999988 ", 0), 0u) << played.trace.substr(0, 80);
    EXPECT_EQ(launches(played.trace), 4u);
    const auto keys = keysOf(played.recording);
    ASSERT_GE(keys.size(), 10u);
    const std::vector<std::string> first = {"00 4d", "00 4b", "20", "73", "38", "08", "37", "0d"};
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(keys[i].bytes, first[i]) << i;
    EXPECT_TRUE(answeredNo(keys));
    // Left, held by one finger, repeats while the other taps Serve.
    std::size_t lefts = 0, serves = 0;
    for (std::size_t i = first.size(); i < keys.size(); ++i) {
        lefts += keys[i].bytes == "00 4b";
        serves += keys[i].bytes == "20";
    }
    EXPECT_GE(lefts, 20u);
    EXPECT_GE(serves, 4u);
    EXPECT_EQ(testing::runRecording(played.recording).trace, played.trace);
}

}  // namespace
}  // namespace rovenda

namespace rovenda {
namespace {

// The window host with a hand that drops files onto it, as a file manager's drag and
// drop does (SDL's drop event pushed): `drops` maps a read to the file dropped before it.
class Dropper final : public Host {
public:
    Dropper(Host& window, std::map<std::uint64_t, std::string> drops)
        : window_(window), drops_(std::move(drops)) {}

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        if (++calls_ > 20000) throw ProgramExit{99};
        if (during) during(calls_);
        if (const auto it = drops_.find(calls_); it != drops_.end()) {
            SDL_Event e{};
            e.type = SDL_DROPFILE;
            e.drop.file = SDL_strdup(it->second.c_str());
            e.drop.windowID = SDL_GetWindowID(SDL_GetWindowFromID(1));
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
        window_.deliverKeys(read, keyboard);
    }
    void hold(const Screen& screen) override { window_.hold(screen); }
    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        window_.waitForSound(screen, keyboard);
    }
    std::int32_t timeOfDay() override { return window_.timeOfDay(); }
    void connectSound(SoundQueue* queue) override {
        Host::connectSound(queue);
        window_.connectSound(queue);
    }
    void connectScreen(const Screen& screen) override { window_.connectScreen(screen); }
    void lineEntry(bool typing) noexcept override { window_.lineEntry(typing); }
    void finish(const Screen& screen) override { window_.finish(screen); }

    // Called with each read's call number, before a drop.
    std::function<void(std::uint64_t calls)> during;

private:
    Host& window_;
    std::map<std::uint64_t, std::string> drops_;
    std::uint64_t calls_ = 0;
};

// A recording dropped onto the window replays it: the game under way ends there for its
// recording (completed at the read it got to, nothing of the replay in it), and the replay
// runs to its end, on the screen a headless replay ends on. A file that is no recording
// is told in the title and changes nothing.
TEST_F(WindowPad, ARecordingDroppedOntoTheWindowReplays) {
    const std::string replayed = std::string(ROVENDA_WINDOW_TEST_DATA) + "/first_bricks.rec";
    const std::string notOne = dir_.file("notes.txt");
    writeFile(notOne, "not a recording\n");
    HostSettings settings;
    settings.speed = 8;
    settings.mute = true;
    GameEventList hostEvents;
    std::string error;
    auto window = makeSdlHost(settings, std::nullopt, error, &hostEvents);
    ASSERT_TRUE(window) << error;
    Dropper dropper(*window, {{40, notOne}, {300, replayed}});
    // The titles before the recording is dropped (a rest makes up to a second's reads at
    // once, and the drop is taken at the first read after it that takes events).
    std::set<std::string> titles;
    dropper.during = [&](std::uint64_t calls) {
        if (calls < 300) titles.insert(SDL_GetWindowTitle(SDL_GetWindowFromID(1)));
    };
    MemoryFile recording, trace;
    RecordingWriter recordingWriter(recording.file());
    TraceWriter traceWriter(trace.file());
    GameEventList events;
    events.add(&traceWriter);
    std::unique_ptr<Machine> machine;
    std::uint64_t readsAtDrop = 0;
    int built = 0;
    const RunResult result = runMadeAgain(
        dropper, recordingWriter, events, machine, [&](Machine&) { ++built; }, &hostEvents,
        [&](Machine& m) {
            readsAtDrop = m.keyboard.readsMade();
            recordingWriter.finish(readsAtDrop);
        });
    dropper.finish(machine->screen);
    ASSERT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(built, 2);
    // The game played before the drop: its recording ends at the read it got to.
    EXPECT_GE(readsAtDrop, 299u);
    const std::string kept = recording.text();
    EXPECT_EQ(kept.substr(kept.rfind("end ")), "end " + std::to_string(readsAtDrop) + "\n");
    EXPECT_EQ(trace.text(), "");
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const std::string& t) {
        return t.find(" - not a recording that replays: ") != std::string::npos;
    }));
    // The replay, to its end.
    const testing::HeadlessRun straight = testing::runRecording(readFile(replayed));
    EXPECT_EQ(machine->keyboard.readsMade(), straight.reads);
    EXPECT_EQ(testing::screenDigest(machine->screen), testing::screenDigest(straight.screen));
}

}  // namespace
}  // namespace rovenda

namespace rovenda {
namespace {

// In a replay a finger holds the position bar, as the mouse does: pressed on it, slid and
// lifted, the replay jumps to the read under it (here back, so the run is made again), and
// no touch control is pressed meanwhile.
TEST_F(WindowPad, AFingerOnTheBarJumpsTheReplay) {
    const std::string replayed = std::string(ROVENDA_WINDOW_TEST_DATA) + "/first_bricks.rec";
    HostSettings settings;
    settings.speed = 8;
    settings.mute = true;
    GameEventList hostEvents;
    std::string error;
    auto window = makeSdlHost(settings, Recording::open(replayed), error, &hostEvents);
    ASSERT_TRUE(window) << error;
    Dropper hand(*window, {});
    SDL_Window* shown = SDL_GetWindowFromID(1);
    ASSERT_NE(shown, nullptr);
    const auto finger = [&](Uint32 type, float x) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 7;
        e.tfinger.x = x;
        e.tfinger.y = 0.998f;  // on the band at the window's bottom edge
        e.tfinger.windowID = SDL_GetWindowID(shown);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    };
    hand.during = [&](std::uint64_t calls) {
        if (calls == 150) finger(SDL_FINGERDOWN, 0.5f);
        if (calls == 151) finger(SDL_FINGERMOTION, 0.3f);
        if (calls == 152) finger(SDL_FINGERUP, 0.2f);
    };
    ObserverList observers;
    GameEventList events;
    std::unique_ptr<Machine> machine;
    int built = 0;
    const RunResult result = runMadeAgain(
        hand, observers, events, machine, [&](Machine&) { ++built; }, &hostEvents);
    hand.finish(machine->screen);
    ASSERT_EQ(result.status, 0) << result.error;
    // Back to read 46 of 230 (a fifth of the bar): the replay made again, to its end.
    EXPECT_EQ(built, 2);
    EXPECT_EQ(machine->keyboard.readsMade(), 230u);
}

}  // namespace
}  // namespace rovenda
