/*
 * Turns a scale and an aspect into pixel sizes.
 */
#include "hosts/window/window_size.h"

namespace rovenda {

void windowSizeForScale(int scale, AspectMode aspect, int& width, int& height) {
    // Zero or below falls back to 3: 960x720 in classic.
    const int n = scale > 0 ? scale : defaultWindowScale;
    width = n * 320;
    height = n * (aspect == AspectMode::classic ? 240 : 200);
}

}  // namespace rovenda
