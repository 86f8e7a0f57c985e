#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "game/playfield.h"
#include "game/state.h"
#include "picture/render.h"
#include "services/errors.h"
#include "services/graphics.h"
#include "services/machine.h"
#include "services/text.h"
#include "tests/support/test_host.h"

namespace rovenda {
namespace {

struct GraphicsTest : ::testing::Test {
    testing::TestHost host;
    RunObserver events;
    Machine m{host, events};
    GameState st;

    void SetUp() override { enterGraphicsMode(m); }

    int count(int colour, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += m.screen.pixel(x, y) == colour;
        return n;
    }
    std::vector<std::uint8_t> pixels() const {
        std::vector<std::uint8_t> all;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) all.push_back(m.screen.pixel(x, y));
        return all;
    }
};

TEST_F(GraphicsTest, PlayingScreenIsEmptyAndBlue) {
    EXPECT_EQ(m.screen.mode(), DisplayMode::colour320);
    EXPECT_EQ(m.screen.background(), 1);
    EXPECT_EQ(m.screen.palette(), 0);
    EXPECT_EQ(count(0, 0, 0, 319, 199), 320 * 200);
    Frame frame;
    renderFrame(m.screen, frame);
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.pixels[0], 0x0000AAu);
}

TEST_F(GraphicsTest, BoxAndPointRounding) {
    filledBox(m, {10, 42}, {21, 46}, 2);
    EXPECT_EQ(count(2, 0, 0, 319, 199), 12 * 5);
    EXPECT_EQ(count(2, 10, 42, 21, 46), 12 * 5);

    setPixel(m, {2.5f, 0});
    setPixel(m, {3.5f, 0});
    EXPECT_EQ(m.screen.pixel(2, 0), 3);
    EXPECT_EQ(m.screen.pixel(3, 0), 0);
    EXPECT_EQ(m.screen.pixel(4, 0), 3);

    // Colours above 3 draw as 3; drawing is clipped at the edges.
    filledBox(m, {-10, 190}, {400, 250}, 7);
    EXPECT_EQ(count(3, 0, 190, 319, 199), 320 * 10);
}

TEST_F(GraphicsTest, LinesRunFromTheLastPointAndIncludeBothEnds) {
    line(m, Point{8, 8}, {308, 8});
    line(m, {}, {308, 188});
    line(m, {}, {8, 188});
    line(m, {}, {8, 8});
    EXPECT_EQ(count(3, 0, 0, 319, 199), 2 * 301 + 2 * 179);
    EXPECT_EQ(m.screen.pixel(308, 188), 3);
    line(m, Point{0, 0}, {4, 2}, 1);
    EXPECT_EQ(m.screen.pixel(0, 0), 1);
    EXPECT_EQ(m.screen.pixel(4, 2), 1);
    EXPECT_EQ(count(1, 0, 0, 4, 2), 5);
}

TEST_F(GraphicsTest, RelativePointsCountFromTheLastPoint) {
    setPixel(m, {10, 20});
    const Point p = relative(m, 2.5f, -3);
    EXPECT_EQ(p.x, 12.5f);
    EXPECT_EQ(p.y, 17.0f);
    // Drawn at the rounded place, which becomes the last point for the next one.
    setPixel(m, p);
    setPixel(m, relative(m, 1, 1));
    EXPECT_EQ(m.screen.pixel(12, 17), 3);
    EXPECT_EQ(m.screen.pixel(13, 18), 3);
    EXPECT_EQ(count(3, 0, 0, 319, 199), 3);
}

TEST_F(GraphicsTest, ModeCallsChangeOnlyWhatDiffers) {
    filledBox(m, {0, 0}, {9, 9}, 2);
    const auto before = pixels();
    screenMode(m, 1, 0, 0);
    textWidth(m, 40);
    EXPECT_EQ(pixels(), before);

    // Text mode: the same call changes nothing, a different colour switch clears.
    returnToText(m);
    EXPECT_EQ(m.screen.mode(), DisplayMode::text80);
    placeCursor(m, 3, 3);
    printText(m, "x");
    screenMode(m, 0, 0, 0);
    EXPECT_EQ(m.screen.cell(3, 3), 'x');
    screenMode(m, 0, 1, 0);
    EXPECT_EQ(m.screen.cell(3, 3), '\0');
    EXPECT_EQ(m.screen.cursorRow(), 1);

    // From the four-colour screen, 80 columns is the two-colour screen.
    screenMode(m, 1, 0, 0);
    textWidth(m, 80);
    EXPECT_EQ(m.screen.mode(), DisplayMode::mono640);
    EXPECT_THROW(colour(m, 1, 0), FatalError);
    EXPECT_THROW(textWidth(m, 60), FatalError);
    EXPECT_THROW(screenMode(m, 3, 0, 0), FatalError);
}

// A change of mode clears the whole screen, whatever the modes between: the right half
// of the two-colour screen too, after a stay on the narrower four-colour screen and in
// text, where nothing was drawn.
TEST_F(GraphicsTest, EveryModeChangeClearsWhatAWiderModeDrew) {
    const auto allDark = [&] {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 640; ++x)
                if (m.screen.pixel(x, y) != 0) return false;
        return true;
    };
    textWidth(m, 80);  // the two-colour screen
    filledBox(m, {0, 0}, {639, 199}, 1);
    screenMode(m, 1, 0, 0);
    EXPECT_TRUE(allDark());
    filledBox(m, {300, 10}, {319, 20}, 3);
    returnToText(m);
    textWidth(m, 40);
    screenMode(m, 1, 0, 0);
    textWidth(m, 80);
    EXPECT_EQ(m.screen.mode(), DisplayMode::mono640);
    EXPECT_TRUE(allDark());
    filledBox(m, {600, 190}, {639, 199}, 1);
    returnToText(m);
    screenMode(m, 2, 0, 0);
    EXPECT_TRUE(allDark());
}

TEST_F(GraphicsTest, PalettesAndTheBrightForms) {
    filledBox(m, {0, 0}, {0, 0}, 1);
    filledBox(m, {1, 0}, {1, 0}, 2);
    filledBox(m, {2, 0}, {2, 0}, 3);
    auto shown = [&] {
        Frame frame;
        renderFrame(m.screen, frame);
        return std::array<std::uint32_t, 4>{frame.pixels[0], frame.pixels[1], frame.pixels[2],
                                            frame.pixels[3]};
    };
    EXPECT_EQ(shown(), (std::array<std::uint32_t, 4>{0x00AA00, 0xAA0000, 0xAA5500, 0x0000AA}));
    colour(m, 8, 1);
    EXPECT_EQ(shown(), (std::array<std::uint32_t, 4>{0x55FFFF, 0xFF55FF, 0xFFFFFF, 0x555555}));
    colour(m, 19, 2);  // background AND 15, palette by its lowest bit
    EXPECT_EQ(m.screen.background(), 3);
    EXPECT_EQ(m.screen.palette(), 0);
}

TEST_F(GraphicsTest, TextFillsWholeCells) {
    filledBox(m, {0, 0}, {15, 7}, 2);
    placeCursor(m, 1, 1);
    printText(m, "I");
    EXPECT_EQ(count(2, 0, 0, 7, 7), 0);
    EXPECT_GT(count(3, 0, 0, 7, 7), 0);
    EXPECT_EQ(count(2, 8, 0, 15, 7), 64);
}

TEST_F(GraphicsTest, SpritesInTheirStoredForm) {
    buildPlayfield(st, m);
    const std::array<std::uint8_t, 14> ball = {10,   0,    5,    0,    0x3F, 0x00, 0xFF,
                                               0xC0, 0xFF, 0xC0, 0xFF, 0xC0, 0x3F, 0x00};
    EXPECT_TRUE(std::equal(ball.begin(), ball.end(), st.ballImage.begin()));
    EXPECT_EQ(storedImageSize(m, 5, 5), 14u);
    const std::array<std::uint8_t, 10> paddle = {42, 0, 1, 0, 0x55, 0x55, 0x55, 0x55, 0x55, 0x40};
    EXPECT_TRUE(std::equal(paddle.begin(), paddle.end(), st.paddleImage.begin()));
    EXPECT_EQ(storedImageSize(m, 21, 1), 10u);

    std::array<std::uint8_t, 13> small{};
    EXPECT_THROW(captureImage(m, {0, 0}, {4, 4}, small), FatalError);
    EXPECT_THROW(captureImage(m, {318, 0}, {322, 4}, st.ballImage), FatalError);
}

TEST_F(GraphicsTest, XorCompositesAndRestores) {
    buildPlayfield(st, m);
    const auto built = pixels();

    // Twice at one place leaves the screen as it was.
    xorBall(st, m, 100, 100);
    xorBall(st, m, 100, 100);
    EXPECT_EQ(pixels(), built);

    // Over a red brick the ball shows colour 1, over the border 0, over the paddle 2.
    xorBall(st, m, 15, 44);  // brick (0, 0): x 10..21, y 42..46
    EXPECT_EQ(m.screen.pixel(15, 44), 1);
    xorBall(st, m, 15, 44);
    xorBall(st, m, 100, 8);
    EXPECT_EQ(m.screen.pixel(100, 8), 0);
    EXPECT_EQ(m.screen.pixel(100, 9), 3);
    xorBall(st, m, 100, 8);
    xorBall(st, m, 160, 168);
    EXPECT_EQ(m.screen.pixel(160, 168), 2);
    xorBall(st, m, 160, 168);
    EXPECT_EQ(pixels(), built);

    // A brick erased with the ball lifted off ends cleared, the ball whole.
    xorBall(st, m, 20, 46);
    xorBall(st, m, 20, 46);
    eraseBrick(m, 0, 0);
    xorBall(st, m, 20, 46);
    EXPECT_EQ(count(2, 10, 42, 21, 46), 0);
    EXPECT_EQ(count(3, 18, 44, 22, 48), 21);
    xorBall(st, m, 20, 46);
    EXPECT_EQ(count(0, 10, 42, 21, 46), 60);
}

TEST_F(GraphicsTest, PlacementsOffTheScreenAndOverflow) {
    buildPlayfield(st, m);
    EXPECT_THROW(placeImage(m, {316, 0}, st.ballImage, PlaceAction::xorWith), FatalError);
    EXPECT_THROW(placeImage(m, {-1, 0}, st.ballImage, PlaceAction::xorWith), FatalError);
    try {
        setPixel(m, {40000, 0});
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Overflow");
    }
    EXPECT_NO_THROW(setPixel(m, {32767, 0}));  // in range, clipped
}

TEST_F(GraphicsTest, PlaceActions) {
    buildPlayfield(st, m);
    const std::pair<PlaceAction, int> cases[] = {
        {PlaceAction::orWith, 3}, {PlaceAction::andWith, 1}, {PlaceAction::invertedCopy, 2},
        {PlaceAction::copy, 1},   {PlaceAction::xorWith, 2},
    };
    // The paddle image (colour 1) over a brown brick pixel (colour 3).
    for (const auto& [action, expected] : cases) {
        drawBrick(m, 2, 0);
        placeImage(m, {10, 58}, st.paddleImage, action);
        EXPECT_EQ(m.screen.pixel(10, 58), expected) << static_cast<int>(action);
    }
}

// Every pixel of an image placed by each action, in both graphics modes and at widths
// that end inside a stored byte or on its edge, is the action applied to the colour under
// it and the image's own; nothing beside the image changes.
TEST_F(GraphicsTest, PlaceActionsOnEveryPixel) {
    using Combine = int (*)(int under, int image, int top);
    const std::pair<PlaceAction, Combine> actions[] = {
        {PlaceAction::orWith, [](int u, int i, int) { return u | i; }},
        {PlaceAction::andWith, [](int u, int i, int) { return u & i; }},
        {PlaceAction::invertedCopy, [](int, int i, int top) { return top - i; }},
        {PlaceAction::copy, [](int, int i, int) { return i; }},
        {PlaceAction::xorWith, [](int u, int i, int) { return u ^ i; }},
    };
    for (const int mode : {1, 2}) {
        screenMode(m, mode, 0, 0);
        Screen& screen = m.screen;
        const int top = mode == 1 ? 3 : 1;
        const auto under = [top](int x, int y) { return (x * 7 + y * 3) % (top + 1); };
        const auto image = [top](int x, int y) { return (x + 2 * y + x / 3) % (top + 1); };
        for (const int w : {1, 3, 4, 5, 6, 7, 8, 9, 21}) {
            for (const auto& [action, combine] : actions) {
                for (int y = 0; y < 20; ++y)
                    for (int x = 0; x < 60; ++x) {
                        screen.setPixel(x, y, static_cast<std::uint8_t>(image(x, y)));
                        screen.setPixel(x, 100 + y, static_cast<std::uint8_t>(under(x, y)));
                    }
                std::vector<std::uint8_t> stored(storedImageSize(m, w, 3));
                captureImage(m, {0, 0}, {static_cast<float>(w - 1), 2}, stored);
                placeImage(m, {5, 104}, stored, action);
                for (int y = 0; y < 20; ++y)
                    for (int x = 0; x < 60; ++x) {
                        const bool inside = x >= 5 && x < 5 + w && y >= 4 && y < 7;
                        const int expected =
                            inside ? combine(under(x, y), image(x - 5, y - 4), top) : under(x, y);
                        ASSERT_EQ(screen.pixel(x, 100 + y), expected)
                            << "mode " << mode << ", width " << w << ", action "
                            << static_cast<int>(action) << ", at " << x << "," << y;
                    }
            }
        }
    }
}

// What a host redraws between two frames: each run of changed rows, as wide as the
// columns that changed anywhere in it; all of it when the size changed; nothing when the
// pixels are the same.
TEST(ChangedAreas, RunsOfChangedRows) {
    const Frame blank{320, 200, std::vector<std::uint32_t>(320 * 200, 0x0000AA)};
    auto with = [&](std::initializer_list<std::array<int, 2>> points) {
        Frame f = blank;
        for (const auto& [x, y] : points)
            f.pixels[static_cast<std::size_t>(y * 320 + x)] = 0xFFFFFF;
        return f;
    };
    EXPECT_TRUE(changedAreas(blank, blank).empty());
    EXPECT_EQ(changedAreas(blank, with({{0, 0}})), (std::vector<PixelRect>{{0, 0, 1, 1}}));
    EXPECT_EQ(changedAreas(blank, with({{319, 199}})), (std::vector<PixelRect>{{319, 199, 1, 1}}));
    // Rows 10 and 11 changed at different columns: one rectangle spanning both.
    EXPECT_EQ(changedAreas(blank, with({{40, 10}, {44, 11}, {200, 150}})),
              (std::vector<PixelRect>{{40, 10, 5, 2}, {200, 150, 1, 1}}));
    // A row left alone between two changed ones ends the run.
    EXPECT_EQ(changedAreas(with({{5, 20}}), with({{6, 20}, {5, 22}})),
              (std::vector<PixelRect>{{5, 20, 2, 1}, {5, 22, 1, 1}}));
    const Frame wide{640, 200, std::vector<std::uint32_t>(640 * 200, 0x0000AA)};
    EXPECT_EQ(changedAreas(blank, wide), (std::vector<PixelRect>{{0, 0, 640, 200}}));
    EXPECT_EQ(changedAreas(Frame{}, blank), (std::vector<PixelRect>{{0, 0, 320, 200}}));
}

// A picture kept across shows is, after every change, the picture rendered afresh, and
// the areas it hands back cover every pixel that differs from the picture before.
TEST_F(GraphicsTest, AKeptPictureFollowsEveryChangeOfTheScreen) {
    buildPlayfield(st, m);
    ShownPicture picture;
    Frame before;
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"the first show", [] {}},
        {"nothing changed", [] {}},
        {"the ball drawn", [&] { xorBall(st, m, 150, 120); }},
        {"the ball moved",
         [&] {
             xorBall(st, m, 150, 120);
             xorBall(st, m, 156, 114);
         }},
        {"pixels at both edges",
         [&] {
             m.screen.setPixel(0, 0, 3);
             m.screen.setPixel(319, 199, 2);
         }},
        {"the other palette", [&] { m.screen.setColours(1, 1); }},
        {"a bright background", [&] { m.screen.setColours(9, 1); }},
        {"a pixel after the colours", [&] { m.screen.setPixel(100, 100, 1); }},
        {"the wide mode", [&] { m.screen.setMode(DisplayMode::mono640, false); }},
        {"a pixel of the wide mode", [&] { m.screen.setPixel(639, 50, 1); }},
        {"another value of the same colour", [&] { m.screen.setPixel(639, 50, 2); }},
        {"text",
         [&] {
             m.screen.setMode(DisplayMode::text40, true);
             m.screen.setCell(1, 1, 'A');
         }},
        {"back to four colours, cleared", [&] { m.screen.setMode(DisplayMode::colour320, true); }},
        {"a pixel there", [&] { m.screen.setPixel(7, 9, 2); }},
    };
    for (const auto& [what, change] : steps) {
        change();
        const std::vector<PixelRect> areas = picture.update(m.screen);
        Frame expected;
        renderFrame(m.screen, expected);
        const Frame& got = picture.frame();
        ASSERT_EQ(got.width, expected.width) << what;
        ASSERT_EQ(got.height, expected.height) << what;
        EXPECT_TRUE(got.pixels == expected.pixels) << what;
        const bool resized = before.width != got.width;
        for (int y = 0; y < got.height && !resized; ++y) {
            for (int x = 0; x < got.width; ++x) {
                const auto i = static_cast<std::size_t>(y * got.width + x);
                if (before.pixels[i] == got.pixels[i]) continue;
                const bool covered =
                    std::any_of(areas.begin(), areas.end(), [&](const PixelRect& a) {
                        return x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h;
                    });
                EXPECT_TRUE(covered) << what << ": pixel " << x << "," << y;
            }
        }
        if (resized) {
            EXPECT_EQ(areas, (std::vector<PixelRect>{{0, 0, got.width, got.height}})) << what;
        }
        if (std::string_view(what) == "nothing changed") {
            EXPECT_TRUE(areas.empty());
        }
        before = got;
    }
}

}  // namespace
}  // namespace rovenda
