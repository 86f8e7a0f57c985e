#pragma once

#include "hosts/core/host_settings.h"
#include "hosts/core/picture_box.h"
#include "picture/render.h"
#include "picture/sharp_scaler.h"

namespace rovenda {

// The picture's box in the window (hosts/core/picture_box.h decides it for every host).
inline PixelRect windowPictureBox(int outW, int outH, AspectMode aspect, bool integerScale) {
    const OutputRect b = pictureBox(outW, outH, aspect, integerScale);
    return {b.x, b.y, b.w, b.h};
}

// The window's size without --scale: 3 x.
inline constexpr int defaultWindowScale = 3;

// The window's size for --scale N: N x 320 by N x 240 (N x 200 with square pixels).
void windowSizeForScale(int scale, AspectMode aspect, int& width, int& height);

}  // namespace rovenda
