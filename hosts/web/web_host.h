#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/recording.h"
#include "formats/replay_script.h"
#include "hosts/core/host_settings.h"
#include "hosts/core/key_repeat.h"
#include "hosts/core/pace.h"
#include "hosts/core/pad.h"
#include "hosts/web/tone_schedule.h"
#include "picture/render.h"
#include "services/host.h"

namespace rovenda {

// The page's host: the screen on the page's canvas, the keys the page took, the
// loudspeaker through Web Audio, and the pace clock on the browser's timers. The run
// sleeps in the browser's event loop between its turns (the module is built with
// Asyncify), so the game's blocking loops stay as they are. A hidden or paused page holds
// the run inside the host call it is in: no step is made and the sound queue keeps what
// it has until the hold ends.
//
// The rules it shares with the window come from hosts/core: the pace and the owed tick,
// when to rest, the key repeat, the touch controls and the pads. The page's script tells
// it of keys held and let go, of controls and of pads (page_main.cpp's exports); the keys
// typed it takes from the script at each read.
class WebHost final : public Host {
public:
    // With a recording the run replays it.
    WebHost(const HostSettings& settings, std::optional<Recording> replay);

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override;
    void hold(const Screen& screen) override;
    void waitForSound(const Screen& screen, Keyboard& keyboard) override;
    std::int32_t timeOfDay() override;
    void connectSound(SoundQueue* queue) override;
    void lineEntry(bool typing) noexcept override;
    void keyChoice(KeyChoice which) noexcept override;
    void finish(const Screen& screen) override;

    // --- What the page's script tells ---
    // A key went down that types `key` (the script typed it): it repeats while held.
    // `code` names the physical key.
    void keyHeld(int code, const std::string& key);
    void keyUp(int code);
    // Nothing is held any more (the page lost the focus or was hidden).
    void allUp();
    void control(Control c, bool down);
    static constexpr int maxPads = 4;
    // Pad `index` is now `state`; `gone` when it went away.
    void pad(int index, const PadState& state);
    void padGone(int index);
    // The value the pads' d-pad chose while a line is typed; 0 when none is typed.
    int padValue() const { return lineTyped_ ? padValue_ : 0; }
    bool lineTyped() const { return lineTyped_; }

    // The machine's screen, from its start: a jump back lands on a new run, maybe before
    // its first tick, and must show that run's screen, not leave the last run's painted.
    void runStarts(const Screen& screen) { screen_ = &screen; }

    // --- The controls of a replay watched (nothing happens to a game played) ---
    // Paused, the replay holds before its next read, the screen as it stands.
    void setPaused(bool paused) {
        paused_ = paused;
        holding_ = holding_ && paused;
    }
    bool paused() const { return paused_; }
    // Paused and holding at a read (not making the one under way, or a step's).
    bool holding() const { return holding_; }
    // While paused: one more read is made, then the replay holds again.
    void step() {
        if (!paused_) return;
        ++steps_;
        holding_ = false;
    }
    void setSpeed(double speed);
    // Runs on unseen and unheard, at full speed, to the read `read` or the tick `tick`
    // (the holds counted from the start), whichever comes first; then shows the screen as
    // it stands there and goes on at its speed. A target already passed ends it at once.
    // False when there is nothing to run to (a target already passed, or a game played).
    bool seek(std::uint64_t read, std::uint64_t tick);
    bool seeking() const { return seekOn_; }
    // The read about to be made (the reads made so far), the ticks held so far, and the
    // read before which the replay ends (0 for a game played).
    std::uint64_t read() const { return read_; }
    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t replayEnd() const { return replayEnd_; }

private:
    using Clock = PaceClock::Clock;
    // Waits while the page is hidden or paused, then lets the sound queue play up to now.
    void turn();
    void playSound();
    void show(const Screen& screen);
    bool payOwedTick();
    bool keysComing() const;
    // The repeats due now, among the keys typed.
    void takeRepeats();
    void limitTyped();
    // Sleeps in the browser's event loop until `until`.
    static void sleepUntil(Clock::time_point until);
    // At a read of a replay: holds while paused, and ends a seek that reached its target.
    void watch(std::uint64_t read);
    // A seek gives the page its moment now and then, so that it stays responsive.
    void seekBreath();
    bool targetAhead() const { return seekRead_ > read_ && seekTick_ > ticks_; }

    HostSettings settings_;
    PaceClock pace_;
    OwedTick owed_;
    KeyRepeater repeater_;
    ControlKeys controls_;
    std::array<std::optional<PadKeys>, maxPads> pads_;
    int padValue_ = PadKeys::firstValue;
    bool lineTyped_ = false;
    std::vector<std::string> typed_;  // by controls, pads and repeats, not yet read
    std::optional<ReplayScript> replay_;
    ToneSchedule tones_;
    ShownPicture shown_;              // the screen as the page was last given it
    std::vector<std::uint8_t> rgba_;  // its picture, as the canvas takes it
    std::vector<int> rects_;          // what changed in it, four numbers a rectangle
    std::uint64_t shownVersion_ = ~std::uint64_t{0};
    const Screen* screen_ = nullptr;  // the machine's screen, once a call has shown it
    bool paused_ = false;
    bool holding_ = false;
    std::uint64_t steps_ = 0;  // reads still to be made while paused
    std::uint64_t read_ = 0;
    std::uint64_t ticks_ = 0;
    std::uint64_t replayEnd_ = 0;
    static constexpr std::uint64_t noTarget = ~std::uint64_t{0};
    std::uint64_t seekRead_ = 0;
    std::uint64_t seekTick_ = noTarget;
    bool seekOn_ = false;  // a seek under way, not yet ended by watch()
    Clock::time_point lastBreath_{};
};

}  // namespace rovenda
