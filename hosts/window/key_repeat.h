#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "hosts/window/window_options.h"

namespace rovenda {

// The keyboard's own key repeat, as the PC's made it: the key pressed last, while it is
// held, types again after a delay and then at a steady rate, whatever the desktop's
// setting (and whether it repeats at all). Its repeats type what its press typed.
class KeyRepeater {
public:
    using Clock = std::chrono::steady_clock;

    explicit KeyRepeater(KeyRepeat settings) : settings_(settings) {}

    // Key `key` (any number naming the physical key) went down at `now`: it is the one
    // that repeats from now on, typing what `add` gives it.
    void press(int key, Clock::time_point now);
    // The keys the latest press typed.
    void add(const std::string& typed);
    // A key came up; only the one held stops the repeat.
    void release(int key);
    // Nothing repeats until the next press (the window lost the keyboard, the game paused).
    void stop();

    // Appends the repeats due by `now`, each the press's keys again.
    void due(Clock::time_point now, std::vector<std::string>& out);

    bool holding() const { return held_ && !keys_.empty(); }

private:
    KeyRepeat settings_;
    bool held_ = false;
    int key_ = 0;
    std::vector<std::string> keys_;
    Clock::time_point next_{};
};

}  // namespace rovenda
