// The window's game pads, in this process, on an Xvfb display of the test's own: SDL's
// virtual joysticks stand in for pads (they are the standard layout, each button in the
// game controller API's order). A whole game is played by a pad alone, with a second pad
// plugged in and out in the middle of it, and its recording replays headless to the
// same trace. (Each test runs in a process of its own under CTest, so setenv is safe.)
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/memory_file.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "game/flow.h"
#include "hosts/window/sdl_host.h"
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

// The window host with a hand on the pad: before each keyboard read it does the next
// thing of its plan, then hands the call on. The plan follows the game by what the host
// hears (a line typed) and what the game tells (its start, its balls lost).
class PadPlayer final : public Host, public GameEvents {
public:
    explicit PadPlayer(std::unique_ptr<Host> window) : window_(std::move(window)) {}

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        if (++calls_ > 400000) throw ProgramExit{99};  // the plan got stuck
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

    // Called with each read's call number; a hot-plug in the middle of the game.
    std::function<void(long calls)> during;

    VirtualPad pad;
    int serves = 0;

private:
    enum class Phase { keys, play, question };

    // Presses `b` for three reads, then lets it go and waits `gap` more.
    void tap(SDL_GameControllerButton b, long gap = 8) {
        pad.set(b, true);
        pressed_ = b;
        nextAt_ = calls_ + 3;
        gap_ = gap;
    }

    void act() {
        if (during) during(calls_);
        if (calls_ < nextAt_) return;
        if (pressed_ != SDL_CONTROLLER_BUTTON_INVALID) {
            pad.set(pressed_, false);
            pressed_ = SDL_CONTROLLER_BUTTON_INVALID;
            nextAt_ = calls_ + gap_;
            return;
        }
        switch (phase_) {
        case Phase::keys: {
            if (lineTyped_) {
                // The skill: 5, up twice, and the south button types it.
                if (steps_ < 2) {
                    ++steps_;
                    tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
                } else {
                    tap(SDL_CONTROLLER_BUTTON_A);
                }
                return;
            }
            // The four keys: right, left, serve, sound.
            static constexpr SDL_GameControllerButton choice[] = {
                SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X};
            if (chosen_ < 4) tap(choice[chosen_++]);
            return;
        }
        case Phase::play:
            // Serve whenever a ball waits, with the paddle held away to the left, so that
            // each ball is soon lost.
            if (!leftHeld_) {
                pad.set(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
                leftHeld_ = true;
            }
            ++serves;
            tap(SDL_CONTROLLER_BUTTON_A, 40);
            return;
        case Phase::question:
            if (leftHeld_) {
                pad.set(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
                leftHeld_ = false;
            }
            // "n", then any key for the stop notice.
            tap(answered_++ == 0 ? SDL_CONTROLLER_BUTTON_B : SDL_CONTROLLER_BUTTON_A);
            return;
        }
    }

    std::unique_ptr<Host> window_;
    long calls_ = 0;
    long nextAt_ = 30;
    SDL_GameControllerButton pressed_ = SDL_CONTROLLER_BUTTON_INVALID;
    Phase phase_ = Phase::keys;
    bool lineTyped_ = false;
    int chosen_ = 0;
    int steps_ = 0;
    int answered_ = 0;
    bool leftHeld_ = false;
    long gap_ = 8;
};

class WindowPad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        server_ = std::make_unique<XvfbServer>();
        ASSERT_TRUE(server_->running()) << "Xvfb did not start: " << server_->log();
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", dir_.file("audio.raw").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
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
    PadPlayer player(std::move(window));
    ASSERT_TRUE(player.pad.ok()) << SDL_GetError();
    // A second pad plugged in and out during the play: nothing but its own keys changes.
    std::unique_ptr<VirtualPad> second;
    player.during = [&](long calls) {
        if (calls == 200) second = std::make_unique<VirtualPad>();
        if (calls == 250) second->set(SDL_CONTROLLER_BUTTON_Y, true);
        if (calls == 255) second->set(SDL_CONTROLLER_BUTTON_Y, false);
        if (calls == 300) second.reset();
    };

    MemoryFile trace, recording;
    TraceWriter traceWriter(trace.file());
    RecordingWriter recordingWriter(recording.file());
    GameEventList events;
    events.add(&traceWriter);
    events.add(&player);
    RunResult result;
    {
        Machine machine(player, recordingWriter);
        result = runRovenda(machine, events);
        player.finish(machine.screen);
        recordingWriter.finish(machine.keyboard.readsMade());
    }
    ASSERT_EQ(result.status, 0) << result.error;
    const std::string recorded = recording.text();
    const std::string played = trace.text();
    // The skill the pad chose, and the whole game: every ball launched and lost.
    EXPECT_EQ(played.rfind("game 0.699999988 ", 0), 0u) << played.substr(0, 80);
    std::size_t launches = 0;
    for (std::size_t at = 0; (at = played.find("launch ", at)) != std::string::npos; ++at)
        ++launches;
    EXPECT_EQ(launches, 4u);
    // The keys it typed: the four controls, the value and Enter, the serves and the
    // paddle's left (and the second pad's "y"), "n" and one more.
    const auto keys = keysOf(recorded);
    ASSERT_GE(keys.size(), 9u);
    const std::vector<std::string> first = {"00 4d", "00 4b", "20", "73", "37", "0d"};
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(keys[i].bytes, first[i]) << i;
    EXPECT_EQ(keys[keys.size() - 2].bytes, "6e");
    EXPECT_EQ(testing::runRecording(recorded).trace, played);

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
    ASSERT_GE(lefts.size(), 15u);
    for (std::size_t i = 1; i < lefts.size(); ++i)
        EXPECT_LE(lefts[i] - lefts[i - 1], 12u)
            << "no left between reads " << lefts[i - 1] << " and " << lefts[i];
}

}  // namespace
}  // namespace rovenda
