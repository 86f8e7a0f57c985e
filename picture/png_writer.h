#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace rovenda {

// Writes a picture of 0xRRGGBB pixels (rows top to bottom) as an 8-bit RGB PNG to an open
// file. Returns false when the pixels do not fill width x height or the write fails;
// throws std::bad_alloc when memory runs out.
bool writePng(std::FILE* file, int width, int height, const std::vector<std::uint32_t>& pixels);

}  // namespace rovenda
