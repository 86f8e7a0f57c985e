#pragma once

#include <string>
#include <string_view>

#include "services/machine.h"

namespace rovenda {

// The text services. Rows and columns count from 1.

void clearScreen(Machine& m);
// A row outside 1..25 or a column outside the screen's width is a fatal call error.
void placeCursor(Machine& m, float row, float column);
// Writes the text at the cursor; a text longer than the rest of the line starts on a new
// line unless the cursor is in column 1. No line end is added.
void printText(Machine& m, std::string_view text);
void printLineEnd(Machine& m);
// The value through a format: the characters before the first "#" field as they are,
// the value rounded and right-aligned in the field ("%" and the whole number when it does
// not fit), then the rest of the format.
void printFormatted(Machine& m, std::string_view format, float value);
std::string formatValue(std::string_view format, float value);

// The last n characters of the text (all of it when n is at least its length).
std::string rightPart(std::string_view text, std::size_t n);

}  // namespace rovenda
