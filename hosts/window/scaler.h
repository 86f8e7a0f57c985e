#pragma once

#include "hosts/window/window_options.h"
#include "picture/render.h"
#include "picture/sharp_scaler.h"

namespace rovenda {

// The shape of the picture: 4:3 as on the old monitor, or 16:10 for square pixels in
// the 320-wide modes. A 640-wide mode fills the same shape with pixels half as wide.
double pictureAspect(AspectMode aspect);

// Where the picture goes in an output of outW x outH pixels: the largest box of the
// picture's shape, centred (letterboxed), or with `integerScale` the largest whole
// multiple of the 320-wide picture in that shape (k x 320 by k x 240, or k x 200 with
// square pixels), centred. A window too small for one whole multiple gets the fitted box.
PixelRect pictureBox(int outW, int outH, int srcW, int srcH, AspectMode aspect, bool integerScale);

// The window's size without --scale: 3 x.
inline constexpr int defaultWindowScale = 3;

// The window's size for --scale N: N x 320 by N x 240 (N x 200 with square pixels).
void windowSizeForScale(int scale, AspectMode aspect, int& width, int& height);

}  // namespace rovenda
