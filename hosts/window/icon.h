#pragma once

#include <cstdint>
#include <vector>

namespace rovenda {

// The program's icon (the one installed for the desktop, built in), as 8-bit RGBA rows.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
IconImage windowIcon();

}  // namespace rovenda
