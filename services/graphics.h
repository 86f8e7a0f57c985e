#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "services/machine.h"

namespace rovenda {

// The display-mode, colour and drawing services of the graphics screens. Coordinates
// are singles, rounded to the nearest pixel (ties to even) when the call is made.

// 40 or 80 columns; any other width is a fatal call error.
void textWidth(Machine& m, int columns);
// Mode 0 text, 1 four-colour 320 x 200, 2 two-colour 640 x 200; page 0 only.
void screenMode(Machine& m, int mode, int colourSwitch, int page);
// Four-colour mode only: background (value AND 15) and palette (lowest bit).
void colour(Machine& m, int background, int palette);

struct Point {
    float x = 0;
    float y = 0;
};

// A point relative to the last point referenced.
Point relative(const Machine& m, float dx, float dy);

// A one-pixel line with both end pixels; from the last point without a first point, in
// the default colour without a colour.
void line(Machine& m, std::optional<Point> from, Point to, std::optional<int> colour = {});
void filledBox(Machine& m, Point a, Point b, int colour);
void setPixel(Machine& m, Point p);

// Copies the rectangle between two points into `buffer` in the stored image form: a
// 16-bit word of the bits per row, a 16-bit word of the height, then the rows packed.
// A rectangle off the screen or a buffer too small is a fatal call error.
void captureImage(Machine& m, Point a, Point b, std::span<std::uint8_t> buffer);

enum class PlaceAction { orWith = 0, andWith = 1, invertedCopy = 2, copy = 3, xorWith = 4 };
// Puts a stored image back with its top-left pixel at `at`. The whole image must lie on
// the screen.
void placeImage(Machine& m, Point at, std::span<const std::uint8_t> buffer, PlaceAction action);

// The bytes the stored form of a w x h image takes in the current mode.
std::size_t storedImageSize(const Machine& m, int w, int h);

}  // namespace rovenda
