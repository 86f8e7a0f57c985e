#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "game/playfield.h"
#include "picture/render.h"
#include "services/font8x8.h"
#include "tests/support/headless_run.h"
#include "tests/support/run_script.h"

namespace rovenda {
namespace {

using testing::endAt;
using testing::linesOf;
using testing::recordingOf;
using testing::servePoll;
using testing::usualStart;

using Picture = std::array<std::array<std::uint8_t, 320>, 200>;

constexpr std::uint8_t green = 1, red = 2, brown = 3;

// The status row as the serve wait of ball 1 shows it: 40 cells, blank where nothing
// was printed.
std::string statusRow() {
    std::string row(40, ' ');
    row.replace(0, 5, "    0");
    row.replace(7, 8, "Ball 1  ");
    row.replace(17, 21, creditText);
    return row;
}

// The four-colour screen of the serve wait of ball 1, with the ball launched at (x, y).
Picture servePicture(double ballX, double ballY) {
    Picture p{};
    for (int x = 8; x <= 308; ++x) p[8][x] = p[188][x] = brown;
    for (int y = 8; y <= 188; ++y) p[y][8] = p[y][308] = brown;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 20; ++c)
            for (int y = 42 + 8 * r; y <= 46 + 8 * r; ++y)
                for (int x = 10 + 15 * c; x <= 21 + 15 * c; ++x) p[y][x] = r < 2 ? red : brown;
    for (int x = 150; x <= 170; ++x) p[168][x] = green;
    // The ball goes on by XOR: a disc of 5 x 5 without its corners.
    const int cx = static_cast<int>(std::nearbyint(ballX));
    const int cy = static_cast<int>(std::nearbyint(ballY));
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (std::abs(dx) + std::abs(dy) < 4) p[cy + dy][cx + dx] ^= brown;
    const std::string status = statusRow();
    for (int c = 0; c < 40; ++c) {
        const Glyph& glyph =
            glyphFor(static_cast<unsigned char>(status[static_cast<std::size_t>(c)]));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) p[192 + y][c * 8 + x] = brown;
    }
    return p;
}

// The serve wait of ball 1, shared by the tests; run when a test first asks for it.
const testing::HeadlessRun& run() {
    static const testing::HeadlessRun r =
        testing::runRecording(recordingOf("12:00:07", usualStart() + endAt(servePoll() + 3)));
    return r;
}

TEST(ServeWait, EveryPixelIsWhereThePlayfieldPutsIt) {
    ASSERT_EQ(run().result.status, 0);
    ASSERT_EQ(run().screen.mode(), DisplayMode::colour320);
    const auto launches = testing::traceLaunches(run().trace);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].ball, 1);
    EXPECT_EQ(launches[0].y, 178);
    const Picture expected = servePicture(launches[0].x, launches[0].y);

    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (run().screen.pixel(x, y) == expected[y][x]) continue;
            if (++wrong <= 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is "
                              << int(run().screen.pixel(x, y)) << ", expected "
                              << int(expected[y][x]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ServeWait, ShowsThePaletteOnBlue) {
    EXPECT_EQ(run().screen.background(), 1);
    EXPECT_EQ(run().screen.palette(), 0);
    Frame frame;
    renderFrame(run().screen, frame);
    ASSERT_EQ(frame.width, 320);
    ASSERT_EQ(frame.height, 200);
    const auto at = [&](int x, int y) {
        return frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
    };
    EXPECT_EQ(at(0, 0), 0x0000AAu);
    EXPECT_EQ(at(160, 100), 0x0000AAu);  // where the first disc stood
    EXPECT_EQ(at(160, 168), 0x00AA00u);  // paddle
    EXPECT_EQ(at(15, 44), 0xAA0000u);    // brick of row 0
    EXPECT_EQ(at(15, 52), 0xAA0000u);    // row 1
    EXPECT_EQ(at(15, 60), 0xAA5500u);    // row 2
    EXPECT_EQ(at(305, 68), 0xAA5500u);   // row 3, last column
    EXPECT_EQ(at(8, 100), 0xAA5500u);    // border
    EXPECT_EQ(at(22, 44), 0x0000AAu);    // the gap between two bricks
}

TEST(ServeWait, StatusRowInTheTextGrid) {
    EXPECT_EQ(std::string(creditText).size(), 21u);
    EXPECT_EQ(testing::textRow(run().screenText, 25), statusRow());
    for (int r = 1; r < 25; ++r)
        EXPECT_EQ(testing::textRow(run().screenText, r), std::string(40, ' ')) << "row " << r;
}

}  // namespace
}  // namespace rovenda
