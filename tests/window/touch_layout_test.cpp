// The window's touch controls: where they go for a window's shape, and which are shown at
// a prompt that takes keys and at one that reads a typed line.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hosts/core/picture_box.h"
#include "hosts/window/touch_layout.h"
#include "hosts/window/window_size.h"
#include "picture/sharp_scaler.h"

namespace rovenda {
namespace {

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool inside(const PixelRect& a, const PixelRect& outer) {
    return a.x >= outer.x && a.y >= outer.y && a.x + a.w <= outer.x + outer.w &&
           a.y + a.h <= outer.y + outer.h;
}

TEST(TouchLayout, BesideOrBelowThePictureNeverOverItAndEachAThumbWide) {
    const struct {
        int w, h;
        bool landscape;
    } windows[] = {{960, 720, true},  {1280, 720, true},  {1024, 768, true},
                   {390, 844, false}, {768, 1024, false}, {640, 480, true}};
    for (const auto& win : windows) {
        for (const bool line : {false, true}) {
            SCOPED_TRACE(std::to_string(win.w) + "x" + std::to_string(win.h) +
                         (line ? ", a line typed" : ""));
            const TouchLayout layout = touchLayout(win.w, win.h, line);
            const PixelRect canvas{0, 0, win.w, win.h};
            const PixelRect area = layout.pictureArea;
            EXPECT_TRUE(inside(area, canvas));
            // The picture keeps its 4:3 and most of the window's height (or width, when tall).
            const PixelRect box = pictureBox(area.w, area.h, AspectMode::classic, false);
            EXPECT_GE(win.landscape ? box.h : box.w, (win.landscape ? win.h : win.w) * 3 / 5);
            const PixelRect shown{area.x + box.x, area.y + box.y, box.w, box.h};
            std::set<Control> controls;
            for (const TouchButton& b : layout.buttons) {
                const std::string name(controlName(b.control));
                EXPECT_TRUE(inside(b.rect, canvas)) << name;
                EXPECT_FALSE(overlap(b.rect, shown)) << name << " over the picture";
                EXPECT_GE(std::min(b.rect.w, b.rect.h), 48) << name;
                for (const TouchButton& other : layout.buttons)
                    if (&other != &b) {
                        EXPECT_FALSE(overlap(b.rect, other.rect)) << name;
                    }
                // Found where it is drawn.
                EXPECT_EQ(controlAt(layout, b.rect.x + b.rect.w / 2, b.rect.y + b.rect.h / 2),
                          b.control)
                    << name;
                controls.insert(b.control);
            }
            EXPECT_EQ(controls.size(), layout.buttons.size());
            // The keypad while a line is typed, and only then; the game's six otherwise.
            std::set<Control> expected;
            for (const Control c : allControls)
                if (isKeypadControl(c) == line) expected.insert(c);
            EXPECT_EQ(controls, expected);
            EXPECT_EQ(controlAt(layout, shown.x + shown.w / 2, shown.y + shown.h / 2),
                      std::nullopt);
        }
    }
}

// Left under the left thumb and Right under the right one in a wide window; side by
// side, Left first, below the picture in a tall one.
TEST(TouchLayout, ThePaddlesTwoWhereTheThumbsAre) {
    const auto find = [](const TouchLayout& l, Control c) {
        for (const TouchButton& b : l.buttons)
            if (b.control == c) return b.rect;
        return PixelRect{};
    };
    const TouchLayout wide = touchLayout(1280, 720, false);
    EXPECT_LT(find(wide, Control::left).x + find(wide, Control::left).w, wide.pictureArea.x + 1);
    EXPECT_GE(find(wide, Control::right).x, wide.pictureArea.x + wide.pictureArea.w);
    const TouchLayout tall = touchLayout(390, 844, false);
    EXPECT_GE(find(tall, Control::left).y, tall.pictureArea.y + tall.pictureArea.h);
    EXPECT_LT(find(tall, Control::left).x, find(tall, Control::right).x);
}

}  // namespace
}  // namespace rovenda
