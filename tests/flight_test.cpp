#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/flight.h"
#include "game/playfield.h"
#include "game/sounds.h"
#include "game/state.h"
#include "services/machine.h"
#include "services/random.h"
#include "services/sound.h"
#include "tests/support/brick_worths.h"
#include "tests/support/test_host.h"

namespace rovenda {
namespace {

// Collects the frequencies of the tone requests and the music texts.
struct SoundEvents final : RunObserver {
    std::vector<int> tones;
    std::vector<std::string> texts;
    void tone(std::uint64_t, int frequency, float) override { tones.push_back(frequency); }
    void music(std::uint64_t, std::string_view text) override { texts.emplace_back(text); }
};

// The generator state whose next draw is `target`: the step inverted, its multiplier
// being odd and so invertible modulo 2^24.
std::uint32_t stateBefore(std::uint32_t target) {
    std::uint32_t inverse = 1;
    for (int i = 0; i < 24; ++i) inverse *= 2 - 16598013u * inverse;
    return ((target - 12820163u) * inverse) & 0xFFFFFFu;
}

float drawAfter(std::uint32_t& s) {
    s = (s * 16598013u + 12820163u) & 0xFFFFFFu;
    return static_cast<float>(s) / 16777216.0f;
}

// A playfield with a ball put wherever a case wants it, no gravity unless asked.
struct FlightTest : ::testing::Test {
    testing::TestHost host;
    SoundEvents sounds;
    Machine m{host, sounds};
    GameState st;

    void SetUp() override { reset(); }

    // A fresh playfield, for each case of a table.
    void reset() {
        st = GameState{};
        sounds.tones.clear();
        sounds.texts.clear();
        m.screen = Screen{};
        m.music = MusicState{};
        m.sound.clear();
        host.holds = 0;
        st.keys = {"d", "a", "s", "n"};
        deriveParameters(st, 5);
        st.gravity = 0;
        st.boost = single(wide(st.skill) + 1);
        st.ballNumber = 1;
        enterGraphicsMode(m);
        buildPlayfield(st, m);
        playMusic(m, "mb");
    }

    // Moves the ball (its image too) to (x, y) with a velocity and spin; the cell under it
    // is looked up as a step would.
    void put(float x, float y, float vx, float vy, float spin = 0) {
        xorBall(st, m, st.ballX, st.ballY);
        st.ballX = x;
        st.ballY = y;
        xorBall(st, m, x, y);
        st.velX = vx;
        st.velY = vy;
        st.spin = spin;
        st.col = std::fmin(std::fmax(std::floor((x - 8) / 15.0f), 0.0f), 19.0f);
        st.row = std::floor((y - 40) / 8.0f);
    }

    void breakBrick(int row, int col) {
        float& cell = st.bricks.at(static_cast<float>(row), static_cast<float>(col));
        cell = -cell;
        st.score += -cell;
        eraseBrick(m, static_cast<float>(row), static_cast<float>(col));
    }

    bool standing(int row, int col) {
        return st.bricks.at(static_cast<float>(row), static_cast<float>(col)) > 0;
    }
};

TEST_F(FlightTest, CellLookupAndBrickHits) {
    struct Case {
        const char* what;
        float x, y, vx, vy;
        float row, col;            // looked up after the move
        int brokenRow, brokenCol;  // -1: no brick breaks
        float velX, velY;          // after the step
    };
    const float boost = st.boost;
    const Case cases[] = {
        {"y 39.9 is above the band", 100, 37.9f, 0, 2, -1, 6, -1, -1, 0, 2},
        {"y 40 is row 0", 100, 38, 0, 2, 0, 6, 0, 6, 0, single(-(wide(2) * wide(boost)))},
        {"from above: only y", 85, 54, 0, 3, 2, 5, 2, 5, 0, -3},
        {"from below: only y", 85, 75, 0, -6, 3, 5, 3, 5, 0, 6},
        {"diagonal: both", 81, 54, 3, 3, 2, 5, 2, 5, -3, -3},
        {"left of the wall, column 0", 12, 36, -6, 4, 0, 0, 0, 0, 6,
         single(-(wide(4) * wide(boost)))},
        {"right of the wall, column 19", 306, 36, 4, 4, 0, 19, 0, 19, -4,
         single(-(wide(4) * wide(boost)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        put(c.x, c.y, c.vx, c.vy);
        const float score = st.score;
        EXPECT_EQ(flightStep(st, m), FlightOutcome::keepFlying);
        EXPECT_EQ(st.row, c.row);
        EXPECT_EQ(st.col, c.col);
        EXPECT_EQ(st.velX, c.velX);
        EXPECT_EQ(st.velY, c.velY);
        if (c.brokenRow >= 0) {
            EXPECT_FALSE(standing(c.brokenRow, c.brokenCol));
            EXPECT_EQ(st.score, score + testing::worthOfRow(c.brokenRow));
            EXPECT_EQ(sounds.tones.front(), 440);
        } else {
            EXPECT_EQ(st.score, score);
        }
    }
}

// The ball's image overlaps the brick it breaks: it comes off while the cell is cleared,
// so the cell ends up empty and the image whole, and the next step leaves nothing behind.
TEST_F(FlightTest, ABrickErasedUnderTheBallLeavesNoTrace) {
    // The image at (86, 72) covers y 70 to 74: the bottom line of brick (3, 5), y 66 to 70.
    put(86, 72, 0, -2);
    ASSERT_EQ(flightStep(st, m), FlightOutcome::keepFlying);
    ASSERT_FALSE(standing(3, 5));
    auto strayPixels = [&](float ballX, float ballY) {
        int stray = 0;
        for (int y = 66; y <= 70; ++y)
            for (int x = 85; x <= 96; ++x) {
                const bool underBall = std::abs(x - ballX) <= 2 && std::abs(y - ballY) <= 2;
                if (!underBall && m.screen.pixel(x, y) != 0) ++stray;
            }
        return stray;
    };
    auto ballPixels = [&](float ballX, float ballY) {
        int shown = 0;
        for (int y = static_cast<int>(ballY) - 2; y <= static_cast<int>(ballY) + 2; ++y)
            for (int x = static_cast<int>(ballX) - 2; x <= static_cast<int>(ballX) + 2; ++x)
                shown += m.screen.pixel(x, y) == 3;
        return shown;
    };
    EXPECT_EQ(st.ballY, 70);
    EXPECT_EQ(strayPixels(86, 70), 0);
    EXPECT_EQ(ballPixels(86, 70), 21);

    ASSERT_EQ(st.velY, 2);
    flightStep(st, m);
    EXPECT_EQ(st.ballY, 72);
    EXPECT_EQ(strayPixels(86, 72), 0);
    EXPECT_EQ(ballPixels(86, 72), 21);
}

TEST_F(FlightTest, FromTheSideOnlyX) {
    breakBrick(2, 4);
    put(80, 60, 4, 0);
    flightStep(st, m);
    EXPECT_FALSE(standing(2, 5));
    EXPECT_EQ(st.velX, -4);
    EXPECT_EQ(st.velY, 0);
}

TEST_F(FlightTest, BrokenBricksLetTheBallPass) {
    breakBrick(2, 5);
    put(85, 54, 0, 3);
    flightStep(st, m);
    EXPECT_EQ(st.velY, 3);
    EXPECT_EQ(st.score, 110);
    EXPECT_TRUE(sounds.tones.empty());
    // Only the ball moved: its image stands whole at the new place.
    int shown = 0;
    for (int y = 55; y <= 59; ++y)
        for (int x = 83; x <= 87; ++x) shown += m.screen.pixel(x, y) == 3;
    EXPECT_EQ(shown, 21);
}

TEST_F(FlightTest, BoostOnlyInTheTopRows) {
    put(100, 75, 0, -6);  // up into row 3
    flightStep(st, m);
    EXPECT_EQ(st.velY, 6);
    breakBrick(2, 6);
    put(100, 58, 0, -3);  // from the broken cell of row 2 up into row 1
    flightStep(st, m);
    EXPECT_EQ(st.velY, single(-(wide(-3) * wide(st.boost))));
}

TEST_F(FlightTest, TheLastBrickWinsBeforeAnyWall) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 20; ++c)
            if (r != 0 || c != 0) breakBrick(r, c);
    EXPECT_EQ(st.score, 6790);
    put(12, 36, -6, 4);
    EXPECT_EQ(flightStep(st, m), FlightOutcome::gameWon);
    EXPECT_EQ(st.score, 6800);
    EXPECT_EQ(st.ballX, 6);  // not reflected
    EXPECT_EQ(sounds.tones, std::vector<int>{440});
    EXPECT_EQ(sounds.texts.size(), 1u + 8u);
    EXPECT_EQ(m.screen.background(), 8);
    EXPECT_EQ(m.screen.palette(), 1);
    EXPECT_EQ(m.screen.cell(25, 2), '6');
}

// Eight passes, each a background from 1 to 8, a palette from its draw and a phrase
// that is waited for; a draw of exactly 0 is the only one that gives palette 0.
TEST_F(FlightTest, TheJingleWaitsForEachPhraseAndRoundsItsPaletteToEven) {
    for (const std::uint32_t lastDraw : {0u, 1u}) {
        reset();
        std::uint32_t s = lastDraw;
        for (int k = 0; k < 8; ++k) s = stateBefore(s);
        m.randomState = s;
        host.soundWaits = 0;
        sounds.texts.clear();
        winJingle(st, m);
        EXPECT_EQ(m.randomState, lastDraw);
        EXPECT_EQ(m.screen.background(), 8);
        EXPECT_EQ(m.screen.palette(), lastDraw == 0 ? 0 : 1) << "last draw " << lastDraw;
        EXPECT_EQ(sounds.texts, std::vector<std::string>(8, "mfaemb"));
        EXPECT_EQ(host.soundWaits, 8);
        EXPECT_FALSE(m.music.foreground);
    }
}

TEST_F(FlightTest, WallsReflectExactlyAtTheirLines) {
    const float spin = 0.5f;
    const float decayed = single(wide(spin) * wide(0.9999f));
    struct Case {
        const char* what;
        float x, y, vx, vy;
        int frequency;
    };
    const Case cases[] = {
        {"left wall at x 8", 10, 100, -2, 0, 600},
        {"right wall at x 308", 306, 100, 2, 0, 1200},
        {"top wall at y 8", 100, 10, 0, -2, 880},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        put(c.x, c.y, c.vx, c.vy, spin);
        flightStep(st, m);
        EXPECT_EQ(sounds.tones, std::vector<int>{c.frequency});
        // The turned velocity of the step, then the wall's reversal and spin term.
        const float turnedX =
            toSingle(extended(c.vx) - extended(spin) * extended(c.vy) * extended(0.05f));
        const float turnedY =
            toSingle(extended(spin) * extended(c.vx) * extended(0.05f) + extended(c.vy));
        if (c.frequency == 600) {
            EXPECT_EQ(st.ballX, 8);
            EXPECT_EQ(st.velX, -turnedX);
            EXPECT_EQ(st.velY, single(wide(turnedY) + wide(decayed)));
        } else if (c.frequency == 1200) {
            EXPECT_EQ(st.ballX, 308);
            EXPECT_EQ(st.velX, -turnedX);
            EXPECT_EQ(st.velY, single(wide(turnedY) - wide(decayed)));
        } else {
            EXPECT_EQ(st.ballY, 8);
            EXPECT_EQ(st.velY, -turnedY);
            EXPECT_EQ(st.velX, single(wide(turnedX) - wide(decayed)));
        }
    }
}

TEST_F(FlightTest, TheFloorLosesTheBallWithoutDrawing) {
    put(100, 186, 0, 2);
    std::vector<std::uint8_t> before;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) before.push_back(m.screen.pixel(x, y));
    EXPECT_EQ(flightStep(st, m), FlightOutcome::ballLost);
    EXPECT_EQ(st.ballY, 188);
    std::vector<std::uint8_t> after;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) after.push_back(m.screen.pixel(x, y));
    EXPECT_EQ(after, before);
    EXPECT_EQ(host.holds, 0);  // no poll
}

TEST_F(FlightTest, PaddleEndsAreStrict) {
    struct Case {
        const char* what;
        float x, y, vy;
        bool returned;
    };
    const Case cases[] = {
        {"at left end - 2", 148, 166, 4, false},
        {"just inside the left end", 148.5f, 166, 4, true},
        {"at right end + 2", 172, 166, 4, false},
        {"just inside the right end", 171.5f, 166, 4, true},
        {"prevY on the paddle line", 160, 168, 1, true},
        {"ballY on the paddle line", 160, 166, 2, true},
        {"prevY below the line", 160, 169, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        m.randomState = stateBefore(0xFFFFFF);  // no rebuild attempt
        put(c.x, c.y, 0, c.vy);
        flightStep(st, m);
        EXPECT_EQ(st.velY < 0, c.returned);
        EXPECT_EQ(!sounds.tones.empty() && sounds.tones.back() == 300, c.returned);
    }
}

TEST_F(FlightTest, PaddleReturnMirrorsAndSteers) {
    m.randomState = stateBefore(0xFFFFFF);
    put(155, 166, 1, 4);
    flightStep(st, m);
    EXPECT_EQ(st.ballY, 166);  // 170 mirrored about the line
    const float hitOffset =
        single((wide(156.0f) - (wide(150.0f) + 170) / 2) / (wide(150.0f) - 170));
    EXPECT_EQ(st.hitOffset, hitOffset);
    EXPECT_FLOAT_EQ(hitOffset, 0.2f);
    EXPECT_EQ(st.velY, -4);
    EXPECT_EQ(st.velX,
              toSingle(extended(-4.0f) * extended(hitOffset) * extended(st.skill) * 5 + 1));
    EXPECT_EQ(st.spin, toSingle(extended(hitOffset) * extended(st.skill)));
}

TEST_F(FlightTest, RebuildAttemptAtTwiceTheDrawEqualToSkill) {
    ASSERT_EQ(st.skill, 0.5f);
    // Draw 0.25 exactly: 0.25 x 2 equals the skill, which still makes an attempt. The
    // next two draws, 237251 / 2^24 and 10194554 / 2^24, pick column 0 and row 2.
    m.randomState = stateBefore(0x400000);
    breakBrick(2, 0);
    breakBrick(0, 0);
    const float score = st.score;
    put(160, 166, 0, 4);
    flightStep(st, m);
    EXPECT_TRUE(standing(2, 0));
    EXPECT_EQ(st.score, score - 110);
    EXPECT_EQ(st.row, 2);
    EXPECT_EQ(st.col, 0);
    // The status row already shows the lowered score.
    EXPECT_EQ(m.screen.cell(25, 4), '1');
    EXPECT_EQ(m.screen.cell(25, 5), '0');
}

// The cell of a rebuild is floor(r x 19.99) and floor(r x 3.99) of two fresh draws: draws
// just past a twentieth or a quarter fall into the cell before the one that 20 or 4
// would give.
TEST_F(FlightTest, RebuildCellComesFromItsTwoDraws) {
    struct Case {
        std::uint32_t attempt;  // the generator state of the attempt's draw, then two more
        float colDraw, rowDraw;
        int row, col;
    };
    const Case cases[] = {
        {5739403, 0.3000508547f, 0.7508295178f, 2, 5},
        {7066452, 0.6502193809f, 0.5004338026f, 1, 12},
        {169072, 0.8501197696f, 0.7510744333f, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + ", " + std::to_string(c.col));
        for (bool broken : {true, false}) {
            reset();
            deriveParameters(st, 10);  // an attempt for every draw below 0.5
            st.gravity = 0;
            m.randomState = stateBefore(c.attempt);
            std::uint32_t s = c.attempt;
            ASSERT_NEAR(drawAfter(s), c.colDraw, 1e-6);
            ASSERT_NEAR(drawAfter(s), c.rowDraw, 1e-6);
            if (broken) breakBrick(c.row, c.col);
            const float score = st.score;
            put(160, 166, 0, 4);
            flightStep(st, m);
            EXPECT_EQ(st.row, c.row);
            EXPECT_EQ(st.col, c.col);
            EXPECT_TRUE(standing(c.row, c.col));
            EXPECT_EQ(st.score, broken ? score - testing::worthOfRow(c.row) : score);
            // The rebuilt brick is drawn in its row's colour: 2 (red) or 3 (brown).
            const int colour = c.row < 2 ? 2 : 3;
            int shown = 0;
            for (int y = 42 + 8 * c.row; y <= 46 + 8 * c.row; ++y)
                for (int x = 10 + 15 * c.col; x <= 21 + 15 * c.col; ++x)
                    shown += m.screen.pixel(x, y) == colour;
            EXPECT_EQ(shown, 60);
        }
    }
}

TEST_F(FlightTest, NoRebuildAttemptJustAboveTheSkill) {
    m.randomState = stateBefore(0x400001);
    breakBrick(0, 0);
    put(160, 166, 0, 4);
    flightStep(st, m);
    std::uint32_t s = stateBefore(0x400001);
    drawAfter(s);
    EXPECT_EQ(m.randomState, s);  // one draw only
    EXPECT_EQ(st.score, 10);
}

TEST_F(FlightTest, SpeedLimits) {
    const float limit = st.maxVelX;
    const std::pair<float, float> cases[] = {
        {limit, limit}, {single(wide(limit) + 1), limit}, {-limit, -limit}, {-limit - 1, -limit}};
    for (const auto& [velX, expected] : cases) {
        reset();
        put(100, 100, velX, 0);
        flightStep(st, m);
        EXPECT_EQ(st.velX, expected);
        EXPECT_EQ(st.ballX, single(wide(100.0f) + wide(expected)));
    }
}

TEST_F(FlightTest, LaunchRemovesTheOldImageAndServesFromBelow) {
    launchBall(st, m);
    EXPECT_EQ(st.ballY, 178);
    EXPECT_GE(st.ballX, 8);
    EXPECT_LT(st.ballX, 308);
    EXPECT_GE(st.velX, -3);
    EXPECT_LT(st.velX, 3);
    EXPECT_GT(st.velY, -7);
    EXPECT_LE(st.velY, -5);
    EXPECT_EQ(st.spin, 0);
    EXPECT_EQ(st.boost, 1.5f);
    int ballPixels = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 140; x < 180; ++x) ballPixels += m.screen.pixel(x, y) == 3;
    EXPECT_EQ(ballPixels, 0);
}

}  // namespace
}  // namespace rovenda
