#pragma once

#include "picture/pixel_rect.h"

namespace rovenda {

enum class AspectMode;

// The shape of the picture: 4:3 as on the old monitor, or 16:10 for square pixels in
// the 320-wide modes. A 640-wide mode fills the same shape with pixels half as wide.
double pictureAspect(AspectMode aspect);

// Where the picture goes in an output of outW x outH pixels (a window, the page's stage in
// device pixels): the largest box of the picture's shape, centred (letterboxed), or with
// `integerScale` the largest whole multiple of the 320-wide picture in that shape (k x 320
// by k x 240, or k x 200 with square pixels), centred. An output too small for one whole
// multiple gets the fitted box; an empty output an empty box.
PixelRect pictureBox(int outW, int outH, AspectMode aspect, bool integerScale);

}  // namespace rovenda
