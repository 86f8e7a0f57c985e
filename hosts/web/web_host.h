#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/recording.h"
#include "hosts/core/host_settings.h"
#include "hosts/core/interactive_host.h"
#include "hosts/core/pad.h"
#include "hosts/web/tone_schedule.h"
#include "picture/render.h"

namespace rovenda {

// The page's host: the interactive host (hosts/core/interactive_host.h) on the page's
// canvas, the keys the page took, the loudspeaker through Web Audio, and the browser's
// timers. The run sleeps in the browser's event loop between its turns (the module is
// built with Asyncify), so the game's blocking loops stay as they are. A hidden page holds
// the run inside the host call it is in, and a paused replay at its next read: no step is
// made and the sound queue keeps what it has until the hold ends.
//
// The page's script tells it of keys held and let go, of controls, of pads and of the
// replay's controls (page_main.cpp's exports); the keys typed it takes from the script at
// each read.
class WebHost final : public InteractiveHost {
public:
    // With a recording the run replays it.
    WebHost(const HostSettings& settings, std::optional<Recording> replay);

    void keyChoice(KeyChoice which) noexcept override;
    void finish(const Screen& screen) override;

    // --- What the page's script tells ---
    // A key went down that types `key` (the script typed it): it repeats while held.
    // `code` names the physical key.
    void keyHeld(int code, const std::string& key);
    void keyUp(int code);
    // Nothing is held any more (the page lost the focus or was hidden).
    void allUp() { releaseAll(); }
    void control(Control c, bool down);
    static constexpr int maxPads = 4;
    // Pad `index` is now `state`; `gone` when it went away.
    void pad(int index, const PadState& state);
    void padGone(int index);
    // The value the pads' d-pad chose while a line is typed; 0 when none is typed.
    int padValue() const { return lineTyped() ? pads().value() : 0; }

    // --- The controls of a replay watched (nothing happens to a game played) ---
    // Paused, the replay holds before its next read, the screen as it stands.
    void setPaused(bool paused);
    bool paused() const { return watcher() != nullptr && watcher()->paused(); }
    // Paused and holding at a read (not making the one under way, or a step's).
    bool holding() const { return holding_ && watcher()->holds(); }
    void setSpeed(double speed);
    bool seeking() const { return watcher() != nullptr && watcher()->jumping(); }
    // The reads made so far, the ticks held so far, and the read before which the replay
    // ends (0 for a game played).
    std::uint64_t read() const { return watcher() != nullptr ? watcher()->reads() : 0; }
    std::uint64_t ticks() const { return watcher() != nullptr ? watcher()->ticks() : 0; }

private:
    void readStarts() override;
    void turn(Turn at) override;
    void show(const Screen& screen) override;
    void sleepUntil(Clock::time_point until) override;
    void restUntil(Clock::time_point until) override;
    void advanceSound() override { playSound(); }
    std::int32_t localTimeOfDay() override;
    bool keysDown() const override;
    bool screenChanged(const Screen& screen) const override {
        return screen.version() != shownVersion_;
    }
    bool soundPlaying() const override;
    void takeKeys(Keyboard& keyboard, bool replay) override;
    bool keysDuringSoundWait() const override { return false; }
    void holdAtRead() override;
    void shown() override { playSound(); }
    void lateTick() override;
    void jumpBreath() override;
    void soundCut(bool cut) override;
    void jumpEnded() override;
    void lineEntryChanged(bool typing) noexcept override;
    void soundConnected(SoundQueue* queue) override;

    void playSound();

    ToneSchedule tones_;
    ShownPicture shown_;              // the screen as the page was last given it
    std::vector<std::uint8_t> rgba_;  // its picture, as the canvas takes it
    std::vector<int> rects_;          // what changed in it, four numbers a rectangle
    std::uint64_t shownVersion_ = ~std::uint64_t{0};
    bool holding_ = false;
    Clock::time_point lastBreath_{};
};

}  // namespace rovenda
