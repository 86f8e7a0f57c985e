#pragma once

#include <ctime>
#include <string>

#include "picture/render.h"

namespace rovenda {

// Print Screen: the frame as the window shows it (scaled to width x height, the picture's
// shape), saved as a PNG into `folder` (made if missing) under a name from the local
// date and time, "rovenda-2026-12-24-183005.png", with "-2", "-3" ... when that is taken.
// Returns the name, or nothing with the reason in `error`.
std::string savePicture(const Frame& frame, int width, int height, const std::string& folder,
                        std::time_t when, std::string& error);

}  // namespace rovenda
