// The rules the window and the page share (hosts/core), on an injected clock: the picture's
// box, the key repeat and its stalls, the held controls of a touch screen or a pad, the
// pad's mapping, and the settings' text forms. The pace and the rest are in
// host_core_pace_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/core/host_settings.h"
#include "hosts/core/key_repeat.h"
#include "hosts/core/pad.h"
#include "hosts/core/picture_box.h"

namespace rovenda {
namespace {

using Clock = KeyRepeater::Clock;
using std::chrono::milliseconds;

const Clock::time_point t0{std::chrono::seconds(1000)};
Clock::time_point at(int ms) { return t0 + milliseconds(ms); }

const std::string cursorRight("\0M", 2);
const std::string cursorLeft("\0K", 2);

// --- The picture's box ------------------------------------------------------------------

TEST(PictureBox, ClassicFourByThree) {
    EXPECT_EQ(pictureBox(960, 720, AspectMode::classic, false), (PixelRect{0, 0, 960, 720}));
    // Letterboxed: bars at the sides of a wide window, above and below in a tall one.
    EXPECT_EQ(pictureBox(1000, 500, AspectMode::classic, false), (PixelRect{166, 0, 667, 500}));
    EXPECT_EQ(pictureBox(800, 1000, AspectMode::classic, false), (PixelRect{0, 200, 800, 600}));
}

TEST(PictureBox, SquarePixels) {
    EXPECT_EQ(pictureBox(960, 600, AspectMode::square, false), (PixelRect{0, 0, 960, 600}));
    EXPECT_EQ(pictureBox(960, 720, AspectMode::square, false), (PixelRect{0, 60, 960, 600}));
}

TEST(PictureBox, IntegerScaleTakesOneWholeFactorAndKeepsTheShape) {
    const struct {
        int outW, outH;
        AspectMode aspect;
        PixelRect box;
    } cases[] = {
        {960, 720, AspectMode::classic, {0, 0, 960, 720}},
        {1000, 760, AspectMode::classic, {20, 20, 960, 720}},
        {1600, 1200, AspectMode::classic, {0, 0, 1600, 1200}},
        {1279, 1000, AspectMode::classic, {159, 140, 960, 720}},
        {1920, 1080, AspectMode::classic, {320, 60, 1280, 960}},
        {640, 479, AspectMode::classic, {160, 119, 320, 240}},
        {960, 720, AspectMode::square, {0, 60, 960, 600}},
        {1920, 1080, AspectMode::square, {160, 40, 1600, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.outW) + "x" + std::to_string(c.outH));
        const PixelRect box = pictureBox(c.outW, c.outH, c.aspect, true);
        EXPECT_EQ(box, c.box);
        // The shape of the picture, 4:3 or 16:10, exactly.
        EXPECT_EQ(box.w * (c.aspect == AspectMode::classic ? 3 : 10),
                  box.h * (c.aspect == AspectMode::classic ? 4 : 16));
    }
    // Too small for a whole multiple: the fitted box.
    EXPECT_EQ(pictureBox(200, 150, AspectMode::classic, true), (PixelRect{0, 0, 200, 150}));
}

// --- Key repeat -------------------------------------------------------------------------

// The repeats a key held from t = 0 has typed by `ms`, asked every `step` ms.
std::size_t repeatsBy(KeyRepeat settings, int ms, int step) {
    KeyRepeater r(settings);
    r.press(7, t0);
    r.add("d");
    std::vector<std::string> out;
    for (int t = 0; t <= ms; t += step) r.due(at(t), out);
    for (const std::string& k : out) EXPECT_EQ(k, "d");
    return out.size();
}

TEST(KeyRepeat, AfterTheDelayAtTheRate) {
    const struct {
        KeyRepeat settings;
        int ms;
        std::size_t repeats;
    } cases[] = {
        {{true, 250, 30}, 249, 0},
        {{true, 250, 30}, 250, 1},
        // 30 a second: a repeat every 33.3 ms after the first.
        {{true, 250, 30}, 250 + 1000, 31},
        {{true, 1000, 2}, 999, 0},
        {{true, 1000, 2}, 1000 + 2000, 5},
        {{true, 500, 10.9}, 500 + 1000, 11},
        {{false, 250, 30}, 5000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.settings.delayMs) + "," + std::to_string(c.settings.rate) +
                     " by " + std::to_string(c.ms) + " ms");
        // However often the host asks, the count is the schedule's.
        EXPECT_EQ(repeatsBy(c.settings, c.ms, 1), c.repeats);
        EXPECT_EQ(repeatsBy(c.settings, c.ms, 17), repeatsBy(c.settings, c.ms - c.ms % 17, 1));
    }
}

TEST(KeyRepeat, OnlyTheLastKeyPressedRepeatsUntilItComesUp) {
    KeyRepeater r(KeyRepeat{});
    std::vector<std::string> out;
    r.press(1, at(0));
    r.add("a");
    r.press(2, at(100));  // a second key while the first is held takes over
    r.add(cursorRight);
    r.due(at(349), out);
    EXPECT_TRUE(out.empty());
    r.due(at(350), out);
    EXPECT_EQ(out, std::vector<std::string>{cursorRight});
    r.release(1);  // the first key coming up changes nothing
    r.due(at(384), out);
    EXPECT_EQ(out.size(), 2u);
    r.release(2);
    r.due(at(5000), out);
    EXPECT_EQ(out.size(), 2u);
    // Stopped (the focus went, the game paused): nothing until the next press.
    r.press(3, at(6000));
    r.add("x");
    r.stop();
    r.due(at(9000), out);
    EXPECT_EQ(out.size(), 2u);
}

// However late a host asks after a stall (the process stopped ten seconds with the key
// held), one repeat comes of it, not the stall's three hundred: the keyboard buffer would
// take fifteen of them at once, the paddle moving fifteen steps unseen. The schedule then
// goes on from the call.
TEST(KeyRepeat, AStallGivesOneRepeatAndTheScheduleGoesOnFromThen) {
    KeyRepeater r(KeyRepeat{true, 250, 30});
    r.press(1, at(0));
    r.add(cursorRight);
    std::vector<std::string> out;
    for (int t = 0; t <= 1000; t += 10) r.due(at(t), out);
    const std::size_t before = out.size();
    EXPECT_EQ(before, 23u);  // 250 ms, then 30 a second: 250 + 22 x 33.3 <= 1000
    r.due(at(11000), out);
    EXPECT_EQ(out.size(), before + 1);
    r.due(at(11033), out);
    EXPECT_EQ(out.size(), before + 1);
    r.due(at(11034), out);
    EXPECT_EQ(out.size(), before + 2);
    // A host a little late each time (a tick of 40 ms against repeats 33.3 ms apart) is no
    // stall: it gets every repeat of the schedule, two at a time now and then.
    EXPECT_EQ(repeatsBy(KeyRepeat{true, 250, 30}, 5000, 40),
              repeatsBy(KeyRepeat{true, 250, 30}, 5000, 1));
}

TEST(KeyRepeat, TheTextForm) {
    EXPECT_EQ(keyRepeatFromText("250,30"), (KeyRepeat{true, 250, 30}));
    EXPECT_EQ(keyRepeatFromText("500,10.9"), (KeyRepeat{true, 500, 10.9}));
    EXPECT_EQ(keyRepeatFromText("off"), (KeyRepeat{false, 250, 30}));
    for (const char* bad :
         {"", "249,30", "1001,30", "250,1.9", "250,31", "250", "250,", ",30", "250,30x", "on"})
        EXPECT_EQ(keyRepeatFromText(bad), std::nullopt) << bad;
    for (const KeyRepeat k :
         {KeyRepeat{true, 750, 5}, KeyRepeat{true, 500, 10.9}, KeyRepeat{false}})
        EXPECT_EQ(keyRepeatFromText(keyRepeatText(k)), k);
}

TEST(HostSettings, OneDefaultForEveryHost) {
    const HostSettings s;
    EXPECT_EQ(s.keyRepeat, (KeyRepeat{true, 250, 30}));
    EXPECT_EQ(s.volume, 100);
    EXPECT_DOUBLE_EQ(volumeLevel(s.volume, false), 0.2);
    EXPECT_DOUBLE_EQ(volumeLevel(40, false), 0.08);
    EXPECT_DOUBLE_EQ(volumeLevel(100, true), 0.0);
    EXPECT_EQ(s.aspect, AspectMode::classic);
    EXPECT_FALSE(s.integerScale);
}

// --- Held controls ----------------------------------------------------------------------

struct Typed {
    ControlKeys keys{KeyRepeat{true, 250, 30}};
    std::vector<std::string> out;
    void press(Control c, int ms) { keys.press(c, at(ms), out); }
    void release(Control c, int ms) { keys.release(c, at(ms)); }
    // Asks for the repeats every 10 ms from `from` to `to`.
    void hold(int from, int to) {
        for (int t = from; t <= to; t += 10) keys.due(at(t), out);
    }
    std::size_t count(const std::string& k) const {
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), k));
    }
};

TEST(ControlKeys, APaddleControlHeldRepeatsAsItsKeyHeldWould) {
    for (const Control c : {Control::right, Control::left, Control::backspace}) {
        SCOPED_TRACE(std::string(controlName(c)));
        Typed t;
        t.press(c, 0);
        t.hold(0, 240);
        EXPECT_EQ(t.out, std::vector<std::string>{controlKey(c)});
        t.hold(250, 1000);
        EXPECT_EQ(t.count(controlKey(c)), 24u);  // the press and 23 repeats by 1 s
        EXPECT_TRUE(t.keys.holding());
        t.release(c, 1005);
        t.hold(1010, 3000);
        EXPECT_EQ(t.count(controlKey(c)), 24u);
        EXPECT_FALSE(t.keys.holding());
    }
}

TEST(ControlKeys, TheOtherControlsTypeOnceHoweverLongTheyAreHeld) {
    for (const Control c : allControls) {
        if (c == Control::right || c == Control::left || c == Control::backspace) continue;
        SCOPED_TRACE(std::string(controlName(c)));
        Typed t;
        t.press(c, 0);
        t.hold(0, 3000);
        EXPECT_EQ(t.out, std::vector<std::string>{controlKey(c)});
        t.release(c, 3000);
    }
}

// A finger on Right while another taps Serve: the serve is typed, and the paddle goes on.
TEST(ControlKeys, SeveralFingersAtOnce) {
    Typed t;
    t.press(Control::right, 0);
    t.hold(0, 500);
    const std::size_t rights = t.count(cursorRight);
    t.press(Control::serve, 505);
    t.release(Control::serve, 600);
    t.hold(510, 1000);
    EXPECT_EQ(t.count(" "), 1u);
    EXPECT_EQ(t.count(cursorRight), rights + 15);  // 30 a second goes on through the tap
    // Left pressed while Right is held takes the repeat over; when it comes up, Right,
    // still held, repeats again at the rate without a second delay.
    t.press(Control::left, 1001);
    t.hold(1010, 1240);
    EXPECT_EQ(t.count(cursorLeft), 1u);
    const std::size_t rightsThen = t.count(cursorRight);
    EXPECT_EQ(rightsThen, rights + 15);
    t.hold(1250, 1300);
    t.release(Control::left, 1300);
    t.hold(1310, 1340);
    EXPECT_EQ(t.count(cursorRight), rightsThen + 1);
    t.hold(1350, 1400);
    EXPECT_EQ(t.count(cursorRight), rightsThen + 3);
    // Two fingers on Left: it repeats until the second comes up.
    t.press(Control::left, 2000);
    t.press(Control::left, 2001);
    t.release(Control::left, 2002);
    EXPECT_TRUE(t.keys.held(Control::left));
    t.release(Control::left, 2003);
    EXPECT_FALSE(t.keys.held(Control::left));
    t.release(Control::right, 2004);
    EXPECT_FALSE(t.keys.holding());
}

TEST(ControlKeys, AStallGivesOneRepeat) {
    Typed t;
    t.press(Control::left, 0);
    t.hold(0, 300);
    const std::size_t before = t.out.size();
    t.keys.due(at(10300), t.out);
    EXPECT_EQ(t.out.size(), before + 1);
}

// --- The pad ----------------------------------------------------------------------------

struct Pad {
    PadKeys keys{KeyRepeat{true, 250, 30}};
    PadState state;
    std::vector<std::string> out;
    bool line = false;
    int now = 0;
    // The pad is polled every 10 ms until `ms`.
    void until(int ms) {
        for (; now <= ms; now += 10) keys.update(state, line, at(now), out);
    }
    void set(PadButton b, bool on, int ms) {
        until(ms - 10);
        state.set(b, on);
        until(ms);
    }
};

TEST(PadKeys, EachButtonInPlay) {
    const struct {
        PadButton button;
        std::vector<std::string> typed;
    } cases[] = {
        {PadButton::south, {" "}},
        {PadButton::west, {"s"}},
        {PadButton::north, {"y"}},
        {PadButton::east, {"n"}},
        {PadButton::right, {cursorRight}},
        {PadButton::left, {cursorLeft}},
        {PadButton::up, {}},
        {PadButton::down, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.button));
        Pad pad;
        pad.until(100);
        pad.set(c.button, true, 200);
        pad.until(240);  // within the repeat's delay
        EXPECT_EQ(pad.out, c.typed);
        pad.set(c.button, false, 300);
        pad.set(c.button, true, 400);  // pressed again: typed again
        EXPECT_EQ(pad.out.size(), 2 * c.typed.size());
    }
}

TEST(PadKeys, AHeldDirectionRepeatsAndTheButtonsDoNot) {
    Pad pad;
    pad.set(PadButton::right, true, 0);
    pad.set(PadButton::south, true, 100);
    pad.until(1000);
    EXPECT_EQ(std::count(pad.out.begin(), pad.out.end(), cursorRight), 24);
    EXPECT_EQ(std::count(pad.out.begin(), pad.out.end(), " "), 1);
    EXPECT_TRUE(pad.keys.holding());
    pad.set(PadButton::right, false, 1010);
    pad.until(2000);
    EXPECT_EQ(std::count(pad.out.begin(), pad.out.end(), cursorRight), 24);
    EXPECT_FALSE(pad.keys.holding());
}

// Past half its travel the stick is pushed; it is back once within three tenths.
TEST(PadKeys, TheSticksDeadZone) {
    Pad pad;
    pad.state.stickX = 0.45;
    pad.until(100);
    EXPECT_TRUE(pad.out.empty());
    pad.state.stickX = 0.55;
    pad.until(110);
    EXPECT_EQ(pad.out, std::vector<std::string>{cursorRight});
    pad.state.stickX = 0.35;  // still pushed
    pad.until(400);
    EXPECT_EQ(pad.out.size(), 1u + 2);  // repeats from 360 ms: 360, 393
    pad.state.stickX = 0.25;
    pad.until(1000);
    EXPECT_EQ(pad.out.size(), 3u);
    pad.state.stickX = -0.9;
    pad.until(1010);
    EXPECT_EQ(pad.out.back(), cursorLeft);
    // Up and down of the stick are no keys in play.
    pad.state.stickX = 0;
    pad.state.stickY = -1;
    pad.until(2000);
    EXPECT_EQ(pad.out.size(), 4u);
}

TEST(PadKeys, TheSkillPromptsValueStepsFromOneToTenAndSouthTypesIt) {
    Pad pad;
    pad.line = true;
    pad.until(0);
    EXPECT_EQ(pad.keys.value(), 5);
    for (int i = 0; i < 3; ++i) {
        pad.set(PadButton::up, true, 100 + 100 * i);
        pad.set(PadButton::up, false, 150 + 100 * i);
    }
    EXPECT_EQ(pad.keys.value(), 8);
    // Held, the value steps on as a held key repeats, and stops at 10.
    pad.set(PadButton::down, true, 500);
    EXPECT_EQ(pad.keys.value(), 7);
    pad.until(740);
    EXPECT_EQ(pad.keys.value(), 7);
    pad.until(790);  // repeats at 750, 783
    EXPECT_EQ(pad.keys.value(), 5);
    pad.until(3000);
    EXPECT_EQ(pad.keys.value(), 1);
    pad.set(PadButton::down, false, 3010);
    pad.state.stickY = -0.8;  // the stick's up steps too
    pad.until(3020);
    pad.state.stickY = 0;
    pad.until(3030);
    EXPECT_EQ(pad.keys.value(), 2);
    EXPECT_TRUE(pad.out.empty()) << "the steps type nothing";
    // The other buttons type nothing while the line is typed.
    for (const PadButton b :
         {PadButton::east, PadButton::west, PadButton::north, PadButton::left, PadButton::right}) {
        pad.set(b, true, pad.now + 10);
        pad.set(b, false, pad.now + 10);
    }
    EXPECT_TRUE(pad.out.empty());
    pad.set(PadButton::up, true, 4000);
    pad.until(6000);
    pad.set(PadButton::up, false, 6010);
    EXPECT_EQ(pad.keys.value(), 10);
    pad.set(PadButton::south, true, 6100);
    EXPECT_EQ(pad.out, (std::vector<std::string>{"1", "0", "\x0D"}));
    // The line ends: the buttons are the game's again, and the next line starts at 5.
    pad.set(PadButton::south, false, 6200);
    pad.line = false;
    pad.set(PadButton::south, true, 6300);
    EXPECT_EQ(pad.out.back(), " ");
    pad.line = true;
    pad.until(6400);
    EXPECT_EQ(pad.keys.value(), 5);
}

// A direction held when the line starts stops repeating there (and the prompt's up held
// when it ends stops stepping); it acts again when pushed again.
TEST(PadKeys, AChangeOfModeEndsWhatWasHeld) {
    Pad pad;
    pad.set(PadButton::right, true, 0);
    pad.until(300);
    const std::size_t typed = pad.out.size();
    pad.line = true;
    pad.until(2000);
    EXPECT_EQ(pad.out.size(), typed);
    EXPECT_FALSE(pad.keys.holding());
    pad.set(PadButton::right, false, 2010);
    pad.set(PadButton::right, true, 2020);
    EXPECT_EQ(pad.out.size(), typed);  // no paddle key in the prompt
}

// A pad that goes away with a direction held types no more.
TEST(PadKeys, APadGoneReleasesWhatItHeld) {
    Pad pad;
    pad.set(PadButton::left, true, 0);
    pad.until(300);
    pad.keys.release();
    EXPECT_FALSE(pad.keys.holding());
    const std::size_t typed = pad.out.size();
    std::vector<std::string> more;
    pad.keys.update(PadState{}, false, at(2000), more);
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(pad.out.size(), typed);
}

}  // namespace
}  // namespace rovenda
