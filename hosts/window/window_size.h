#pragma once

#include "hosts/core/host_settings.h"

namespace rovenda {

// The window's size without --scale: 3 x.
inline constexpr int defaultWindowScale = 3;

// The window's size for --scale N: N x 320 by N x 240 (N x 200 with square pixels).
void windowSizeForScale(int scale, AspectMode aspect, int& width, int& height);

}  // namespace rovenda
