#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/recording.h"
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
class WebHost final : public Host {
public:
    // `speed` scales the pace of 30 steps a second; with a recording the run replays it.
    WebHost(double speed, std::optional<Recording> replay);

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override;
    void hold(const Screen& screen) override;
    void waitForSound(const Screen& screen, Keyboard& keyboard) override;
    std::int32_t timeOfDay() override;
    void finish(const Screen& screen) override { show(screen); }

private:
    // Waits while the page is hidden or paused, then lets the sound queue play up to now.
    void turn();
    void playSound();
    void show(const Screen& screen);
    // Sleeps in the browser's event loop until the page clock reads `until` (ms).
    static void sleepUntil(double until);

    double period_;        // ms between two ticks of the pace clock
    double deadline_ = 0;  // the last tick, on the page clock (ms)
    std::optional<ReplayScript> replay_;
    ToneSchedule tones_;
    ShownPicture shown_;              // the screen as the page was last given it
    std::vector<std::uint8_t> rgba_;  // its picture, as the canvas takes it
    std::vector<int> rects_;          // what changed in it, four numbers a rectangle
    std::uint64_t shownVersion_ = ~std::uint64_t{0};
    int catchUp_ = 0;  // ticks slept through whose reads are still to be made
};

}  // namespace rovenda
