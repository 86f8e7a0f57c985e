#include "hosts/core/picture_box.h"

#include <algorithm>
#include <cmath>

#include "hosts/core/host_settings.h"

namespace rovenda {

namespace {

PixelRect centred(int outW, int outH, int w, int h) {
    return {(outW - w) / 2, (outH - h) / 2, w, h};
}

PixelRect fittedBox(int outW, int outH, double aspect) {
    if (outW <= 0 || outH <= 0) return {};
    if (outW > outH * aspect) {
        const int w = std::max(1, static_cast<int>(std::lround(outH * aspect)));
        return centred(outW, outH, w, outH);
    }
    const int h = std::max(1, static_cast<int>(std::lround(outW / aspect)));
    return centred(outW, outH, outW, h);
}

}  // namespace

double pictureAspect(AspectMode aspect) { return aspect == AspectMode::classic ? 4.0 / 3.0 : 1.6; }

PixelRect pictureBox(int outW, int outH, AspectMode aspect, bool integerScale) {
    const PixelRect box = fittedBox(outW, outH, pictureAspect(aspect));
    if (!integerScale || box.empty()) return box;
    // One whole factor of the 320-wide picture for both axes, so the shape stays: 320 x
    // 200 pixels become k x 320 by k x 240 (classic, each row the same 1.2 k lines by the
    // scaler's fit of whole rows) or k x 200 (square). A 640-wide mode fills the same box.
    const int baseW = 320;
    const int baseH = aspect == AspectMode::classic ? 240 : 200;
    const int k = std::min(box.w / baseW, box.h / baseH);
    if (k < 1) return box;
    return centred(outW, outH, k * baseW, k * baseH);
}

}  // namespace rovenda
