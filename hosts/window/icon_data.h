#pragma once

#include <cstddef>

namespace rovenda {

// The 64-pixel icon's PNG file, built in (generated from dist/icons/rovenda-64.png).
extern const unsigned char iconPng[];
extern const std::size_t iconPngSize;

}  // namespace rovenda
