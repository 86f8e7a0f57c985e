/*
 * Turns pad states into typed keys by comparing each state with the one before: a change acts at
 * once, a held direction repeats by time. PadSet stores a pad's state and passes it to that pad's
 * PadKeys, which feeds ControlKeys in play, or steps a value while a line is typed. Turning the
 * set replays the stored states, so between state updates it yields just the repeats due and a
 * change of mode.
 */
#include "hosts/core/pad.h"

#include <algorithm>

namespace rovenda {

namespace {

// The stepper's two "keys": what it repeats is the step, not a key typed.
const std::string stepUp = "+";
const std::string stepDown = "-";

// Coming back from 0.6, a value of 0.4 still counts as pushed; going out from 0 it does not.
// Callers negate the axis for left and up.
bool stick(bool wasPushed, double value) {
    return wasPushed ? value > stickRelease : value > stickPush;
}

}  // namespace

PadKeys::PadKeys(KeyRepeat settings) : controls_(settings), stepper_(settings) {}

void PadKeys::step(int by) { value_ = std::clamp(value_ + by, lowestValue, highestValue); }

void PadKeys::update(const PadState& state, bool lineTyped, Clock::time_point now,
                     std::vector<std::string>& typed) {
    if (lineTyped != lineTyped_) {
        // The other mode's holds end; a held direction acts again only when pressed again.
        controls_.releaseAll();
        // `pushed_` is kept, so a direction held across the change is no new press below.
        stepper_.stop();
        lineTyped_ = lineTyped;
        if (lineTyped) value_ = firstValue;
    }
    std::array<bool, directions> pushed{};
    pushed[dirLeft] = state.down(PadButton::left) || stick(pushed_[dirLeft], -state.stickX);
    pushed[dirRight] = state.down(PadButton::right) || stick(pushed_[dirRight], state.stickX);
    pushed[dirUp] = state.down(PadButton::up) || stick(pushed_[dirUp], -state.stickY);
    pushed[dirDown] = state.down(PadButton::down) || stick(pushed_[dirDown], state.stickY);
    const auto wentDown = [&](PadButton b) { return state.down(b) && !last_.down(b); };

    if (lineTyped_) {
        const struct {
            Direction d;
            const std::string& token;
            int by;
        } steps[] = {{dirUp, stepUp, 1}, {dirDown, stepDown, -1}};
        for (const auto& s : steps) {
            if (pushed[s.d] && !pushed_[s.d]) {
                step(s.by);
                // The step above is the press itself; the repeater brings the later ones. Up and
                // down share it, so the latest pressed takes over, and the other does not resume
                // when that one comes up.
                stepper_.press(s.d, now);
                stepper_.add(s.token);
            } else if (!pushed[s.d] && pushed_[s.d]) {
                stepper_.release(s.d);
            }
        }
        // A value of 10 types "1", "0", then Enter. It includes a step pressed in this same
        // update, but not the repeats due, which come after.
        if (wentDown(PadButton::south)) {
            const std::string digits = std::to_string(value_);
            for (const char c : digits) typed.emplace_back(1, c);
            typed.push_back(controlKey(Control::enter));
        }
        // These are step tokens, not keys, so they must not reach `typed`.
        std::vector<std::string> repeats;
        stepper_.due(now, repeats);
        for (const std::string& r : repeats) step(r == stepUp ? 1 : -1);
    } else {
        const struct {
            Direction d;
            Control c;
        } paddle[] = {{dirRight, Control::right}, {dirLeft, Control::left}};
        for (const auto& p : paddle) {
            if (pushed[p.d] && !pushed_[p.d])
                controls_.press(p.c, now, typed);
            else if (!pushed[p.d] && pushed_[p.d])
                controls_.release(p.c, now);
        }
        const struct {
            PadButton b;
            Control c;
        } buttons[] = {{PadButton::south, Control::serve},
                       {PadButton::west, Control::sound},
                       {PadButton::north, Control::yes},
                       {PadButton::east, Control::no}};
        for (const auto& b : buttons) {
            if (wentDown(b.b)) {
                controls_.press(b.c, now, typed);
                // Released at once, so that no hold is left to count in `holding`; a paddle
                // direction goes on repeating.
                controls_.release(b.c, now);
            }
        }
        controls_.due(now, typed);
    }
    // Stored last: every test above needs the previous state.
    pushed_ = pushed;
    last_ = state;
}

void PadKeys::release() {
    controls_.releaseAll();
    stepper_.stop();
    pushed_ = {};
    last_ = PadState{};
}

bool PadKeys::holding() const { return controls_.holding() || stepper_.holding(); }

void PadSet::noteLine(bool lineTyped) {
    if (lineTyped == lineTyped_) return;
    lineTyped_ = lineTyped;
    value_ = PadKeys::firstValue;
}

void PadSet::update(Pad& pad, bool lineTyped, Clock::time_point now,
                    std::vector<std::string>& typed) {
    noteLine(lineTyped);
    const int before = pad.keys.value();
    pad.keys.update(pad.state, lineTyped, now, typed);
    // An idle pad at 5 leaves the 6 another one chose.
    if (pad.keys.value() != before) value_ = pad.keys.value();
}

void PadSet::update(int id, const PadState& state, bool lineTyped, Clock::time_point now,
                    std::vector<std::string>& typed) {
    auto it = pads_.find(id);
    if (it == pads_.end()) it = pads_.emplace(id, Pad{PadKeys(repeat_), PadState{}}).first;
    it->second.state = state;
    update(it->second, lineTyped, now, typed);
}

// Its holds and repeats go with the entry; the same number coming back starts afresh.
void PadSet::gone(int id) { pads_.erase(id); }

void PadSet::turn(bool lineTyped, Clock::time_point now, std::vector<std::string>& typed) {
    for (auto& [id, pad] : pads_) update(pad, lineTyped, now, typed);
    // With no pads the loop notes nothing, and the value must still start again.
    noteLine(lineTyped);
}

void PadSet::releaseAll() {
    for (auto& [id, pad] : pads_) {
        pad.keys.release();
        pad.state = PadState{};
    }
}

bool PadSet::holding() const {
    return std::any_of(pads_.begin(), pads_.end(),
                       [](const auto& p) { return p.second.keys.holding(); });
}

}  // namespace rovenda
