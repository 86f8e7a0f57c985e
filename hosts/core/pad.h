#pragma once

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "hosts/core/key_repeat.h"

namespace rovenda {

// The buttons of a game pad that the game uses, by their place on the pad (the standard
// layout: the four face buttons, the d-pad), whatever they are labelled.
enum class PadButton { south, east, west, north, up, down, left, right };
inline constexpr std::size_t padButtonCount = 8;

// A pad as it is at one moment: its buttons, and its left stick from -1 (left, up) to 1
// (right, down) on each axis.
struct PadState {
    std::array<bool, padButtonCount> buttons{};
    double stickX = 0;
    double stickY = 0;

    bool down(PadButton b) const { return buttons[static_cast<std::size_t>(b)]; }
    void set(PadButton b, bool on) { buttons[static_cast<std::size_t>(b)] = on; }
};

// The left stick's dead zone: it counts as pushed past `stickPush` of its travel and as
// back once within `stickRelease`, so a stick held near the edge does not chatter.
inline constexpr double stickPush = 0.5;
inline constexpr double stickRelease = 0.3;

// The pad as keys. In play the d-pad's and the stick's left and right are the paddle's
// two controls (Left, Right: the cursor keys), the south button Serve (Space), the west
// button Sound ("s"), the north button "y" and the east button "n"; a held direction
// repeats as a held key does. While the game reads a typed line (the skill prompt,
// Host::lineEntry) the d-pad's (and the stick's) up and down step a value from 1 to 10
// instead, repeating while held, and the south button types the value followed by Enter;
// the other buttons type nothing there. Each button acts when it goes down.
class PadKeys {
public:
    using Clock = KeyRepeater::Clock;

    // The value the skill prompt starts from: the middle of the range.
    static constexpr int firstValue = 5;
    static constexpr int lowestValue = 1;
    static constexpr int highestValue = 10;

    explicit PadKeys(KeyRepeat settings = {});

    // The pad is now `state`, at `now`, with a line typed or not: the keys that typed are
    // appended to `typed`, then the repeats due.
    void update(const PadState& state, bool lineTyped, Clock::time_point now,
                std::vector<std::string>& typed);
    // The pad went away: everything held comes up, typing nothing.
    void release();

    // Whether a direction is held (a host does not rest meanwhile).
    bool holding() const;
    // The value the d-pad has stepped to, for the host to show while a line is typed.
    int value() const { return value_; }

private:
    enum Direction { dirLeft, dirRight, dirUp, dirDown, directions };
    void step(int by);

    ControlKeys controls_;
    KeyRepeater stepper_;  // repeats the held up or down of the value
    PadState last_;
    std::array<bool, directions> pushed_{};  // the d-pad or the stick, with the dead zone
    bool lineTyped_ = false;
    int value_ = firstValue;
};

// The pads a host has, each by a number of its own (the window's joystick, the page's
// place of the pad), each with its own mapping to keys, so one pad coming or going changes
// nothing of another's held buttons.
class PadSet {
public:
    using Clock = PadKeys::Clock;

    explicit PadSet(KeyRepeat repeat = {}) : repeat_(repeat) {}

    // Pad `id` is now `state` (a pad not seen before comes with it): the keys it typed are
    // appended to `typed`.
    void update(int id, const PadState& state, bool lineTyped, Clock::time_point now,
                std::vector<std::string>& typed);
    // Pad `id` went away: what it held comes up and types nothing more.
    void gone(int id);
    // The repeats due of the directions held, and a change of the typed line.
    void turn(bool lineTyped, Clock::time_point now, std::vector<std::string>& typed);
    // Everything held comes up (the host lost the focus, the game paused): a button still
    // down acts only when pressed again.
    void releaseAll();

    bool any() const { return !pads_.empty(); }
    bool holding() const;
    // The value the pads' up and down chose for the typed line: the one a pad last
    // stepped to.
    int value() const { return value_; }

private:
    struct Pad {
        PadKeys keys;
        PadState state;
    };
    void update(Pad& pad, bool lineTyped, Clock::time_point now, std::vector<std::string>& typed);
    void noteLine(bool lineTyped);

    KeyRepeat repeat_;
    std::map<int, Pad> pads_;
    int value_ = PadKeys::firstValue;
    bool lineTyped_ = false;
};

}  // namespace rovenda
