#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace rovenda {

// Writes an 8-bit RGB image (rows top to bottom, three bytes a pixel) as a PNG to an
// open file. Returns false when libpng reports an error.
bool writePng(std::FILE* file, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace rovenda
