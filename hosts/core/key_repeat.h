#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "hosts/core/controls.h"
#include "hosts/core/host_settings.h"

namespace rovenda {

// The keyboard's own key repeat, as the PC's made it: the key pressed last, while it is
// held, types again after a delay and then at a steady rate, whatever the desktop's or
// the browser's setting (and whether it repeats at all). Its repeats type what its press
// typed. Its time is handed in.
//
// The repeats fall on an absolute schedule, so the rate stays steady however often the
// host asks. A host that did not ask while three or more repeats fell due (the process
// was stopped, the machine stalled) gets one repeat for all that time and the schedule
// goes on from then, as the pace clock drops the ticks of a stall: the keys of a stall
// would otherwise enter the buffer at once and move the paddle many steps unseen.
class KeyRepeater {
public:
    using Clock = std::chrono::steady_clock;

    explicit KeyRepeater(KeyRepeat settings = {}) : settings_(settings) {}

    // Key `key` (any number naming the physical key) went down at `now`: it is the one
    // that repeats from now on, typing what `add` gives it.
    void press(int key, Clock::time_point now);
    // The keys the latest press typed.
    void add(const std::string& typed);
    // A key came up; only the one held stops the repeat.
    void release(int key);
    // Nothing repeats until the next press (the window lost the keyboard, the game paused).
    void stop();
    // Key `key`, held all along, repeats again from `now` on at the rate (without the
    // delay), typing `typed`: the held key that repeated came up and this one is still down.
    void resume(int key, const std::string& typed, Clock::time_point now);

    // Appends the repeats due by `now`, each the press's keys again.
    void due(Clock::time_point now, std::vector<std::string>& out);

    bool holding() const { return held_ && !keys_.empty(); }
    int key() const { return key_; }

private:
    Clock::duration period() const;

    KeyRepeat settings_;
    bool held_ = false;
    int key_ = 0;
    std::vector<std::string> keys_;
    Clock::time_point next_{};
};

// The controls of a touch screen or a pad as keys: a control that goes down types its key
// at once; the paddle's two (and Backspace) repeat while held, through the key repeat
// above, as their keys held on a keyboard would. Unlike a keyboard's, several controls can
// be held at once (a finger on Right while another taps Serve): a tap of a control that
// does not repeat leaves the held one repeating, and when the repeating one comes up, the
// one pressed before it that is still held repeats again. Each control counts its holds
// (two fingers on one control come up one after the other).
class ControlKeys {
public:
    using Clock = KeyRepeater::Clock;

    explicit ControlKeys(KeyRepeat settings = {}) : repeater_(settings) {}

    // Control `c` went down at `now`: its key is appended to `typed`.
    void press(Control c, Clock::time_point now, std::vector<std::string>& typed);
    // Control `c` came up (one hold of it).
    void release(Control c, Clock::time_point now);
    // Nothing is held any more (the pad went away, the page was hidden).
    void releaseAll();
    // Appends the repeats due by `now`.
    void due(Clock::time_point now, std::vector<std::string>& typed);

    // Whether any control is held (a host does not rest meanwhile).
    bool holding() const { return !held_.empty(); }
    bool held(Control c) const;

    // Whether a held control repeats: the paddle's two and Backspace. The others act once
    // a press (a long tap on Sound turns the sound on, not on and off and on).
    static bool repeats(Control c);

private:
    KeyRepeater repeater_;
    std::vector<Control> held_;  // one entry a hold, in the order they came
};

}  // namespace rovenda
