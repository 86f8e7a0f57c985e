/*
 * Draws everything the player sees during play and switches the screen between text and graphics.
 * buildPlayfield sets the starting places and the wall's worths, draws the ball and the paddle
 * once, and captures them into the state. The XOR functions place those captured images, so they
 * depend on buildPlayfield having run and on using the same offsets as the capture.
 */
#include "game/playfield.h"

#include <cmath>

#include "services/graphics.h"
#include "services/text.h"

namespace rovenda {

namespace {

// The corners of the brick cell of (row, col), with room between neighbours.
// The drawing's right-hand sides are sums and products of whole numbers below 2^9, and
// the ball's and the paddle's places minus whole numbers: all exact.
void brickBox(Machine& m, float row, float col, int colour) {
    // The brick at row 0, column 0 runs from (10, 42) to (21, 46); its right-hand neighbour starts
    // at x = 25.
    const float x = single(wide(fieldLeft) + 2 + wide(brickWidth) * wide(col));
    const float y = single(wide(brickTop) + 2 + wide(rowHeight) * wide(row));
    filledBox(m, {x, y},
              {single(wide(x) + wide(brickWidth) - 4), single(wide(y) + wide(rowHeight) - 4)},
              colour);
}

}  // namespace

void enterGraphicsMode(Machine& m) {
    textWidth(m, 40);
    textWidth(m, 80);
    screenMode(m, 0, 0, 0);
    screenMode(m, 1, 0, 0);
    colour(m, 1, 0);
    clearScreen(m);
    filledBox(m, {0, 0}, {319, 199}, 0);
}

void returnToText(Machine& m) {
    textWidth(m, 80);
    screenMode(m, 0, 0, 0);
}

void drawBrick(Machine& m, float row, float col) {
    // Rows 0 and 1 get colour 2, rows 2 and 3 colour 3.
    brickBox(m, row, col, static_cast<int>(single(floorOf(wide(row) / 2))) + 2);
}

// Shares brickBox with drawBrick, so the cleared area matches the drawn one exactly.
void eraseBrick(Machine& m, float row, float col) { brickBox(m, row, col, 0); }

void buildPlayfield(GameState& st, Machine& m) {
    for (int row = 0; row < brickRows; ++row) {
        for (int col = 0; col < brickColumns; ++col) {
            // The rows are worth 10, 60, 110 and 160 a brick. Twenty of each make 6800, which must
            // stay equal to wallWorth.
            st.bricks.cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
                brickWorth(row);
            drawBrick(m, static_cast<float>(row), static_cast<float>(col));
        }
    }

    line(m, Point{fieldLeft, fieldTop}, {fieldRight, fieldTop});
    line(m, {}, {fieldRight, fieldBottom});
    line(m, {}, {fieldLeft, fieldBottom});
    line(m, {}, {fieldLeft, fieldTop});

    st.ballX = 160;
    st.ballY = 100;
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 5; ++j) {
            // Leaves out only the four corners of the 5 x 5 square: a corner gives 4 + 4 = 8,
            // while the pixel beside it gives 4 + 1 = 5.
            if ((i - 3) * (i - 3) + (j - 3) * (j - 3) < 6.25)
                setPixel(m, {single(wide(st.ballX) - 3 + i), single(wide(st.ballY) - 3 + j)});
        }
    }
    // The capture takes the background too, so the ball is drawn on empty field, well below the
    // lowest bricks.
    captureImage(m, {single(wide(st.ballX) - 2), single(wide(st.ballY) - 2)},
                 {single(wide(st.ballX) + 2), single(wide(st.ballY) + 2)}, st.ballImage);

    st.paddleLeft = 150;
    st.paddleRight = 170;
    st.paddleY = single(wide(fieldBottom) - 20);
    filledBox(m, {st.paddleLeft, st.paddleY}, {st.paddleRight, st.paddleY}, 1);
    captureImage(m, {st.paddleLeft, st.paddleY}, {st.paddleRight, st.paddleY}, st.paddleImage);
}

void xorBall(const GameState& st, Machine& m, float x, float y) {
    // x and y name the ball's centre; the offset of 2 matches the corner the capture started from.
    placeImage(m, {single(wide(x) - 2), single(wide(y) - 2)}, st.ballImage, PlaceAction::xorWith);
}

void xorPaddle(const GameState& st, Machine& m, float left) {
    placeImage(m, {left, st.paddleY}, st.paddleImage, PlaceAction::xorWith);
}

void printScore(const GameState& st, Machine& m) {
    placeCursor(m, 25, 1);
    printFormatted(m, "#####", st.score);
}

void printStatusRow(const GameState& st, Machine& m) {
    printScore(st, m);
    placeCursor(m, 25, 8);
    // One digit is enough: playGame prints this row only for balls 1 to 4.
    printFormatted(m, "Ball #  ", st.ballNumber);
    placeCursor(m, 25, 18);
    printText(m, creditText);
}

}  // namespace rovenda
