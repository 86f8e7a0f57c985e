#include "picture/sharp_scaler.h"

#include <algorithm>
#include <cmath>

namespace rovenda {

namespace {

// a * (256 - w) / 256 + b * w / 256 for each of the three colour bytes at once.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t redBlue = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
    const std::uint32_t green = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
    return redBlue | green;
}

// Magnifying: the output pixel's share of each of the (at most two) source pixels it
// covers, in exact integer steps: one source pixel is `outputSize` long, one output pixel
// `sourceSize`. It is what a whole-number enlargement without smoothing followed by a
// smooth fit to the window comes to as the whole number grows: every source pixel the
// same width, its edges blended over at most one output pixel.
void coverageTap(int o, int sourceSize, int outputSize, int& a, int& b, int& weight) {
    const long from = static_cast<long>(o) * sourceSize;
    const long to = from + sourceSize;
    a = static_cast<int>(from / outputSize);
    b = a;
    weight = 0;
    const long edge = static_cast<long>(a + 1) * outputSize;
    if (to > edge && a + 1 < sourceSize) {
        b = a + 1;
        weight = static_cast<int>(((to - edge) * 256 + sourceSize / 2) / sourceSize);
    }
}

// Shrinking (a window smaller than the screen): linear between the two nearest pixels.
void linearTap(int o, int sourceSize, int outputSize, int& a, int& b, int& weight) {
    const double u = std::clamp((o + 0.5) * sourceSize / outputSize - 0.5, 0.0, sourceSize - 1.0);
    a = static_cast<int>(u);
    b = std::min(a + 1, sourceSize - 1);
    weight = static_cast<int>(std::lround((u - a) * 256));
}

}  // namespace

void SharpScaler::Axis::build(int sourceSize, int outputSize) {
    taps.assign(static_cast<std::size_t>(outputSize), Tap{});
    firstOut.assign(static_cast<std::size_t>(sourceSize), outputSize);
    endOut.assign(static_cast<std::size_t>(sourceSize), 0);
    for (int o = 0; o < outputSize; ++o) {
        int a = 0, b = 0, weight = 0;
        if (outputSize >= sourceSize)
            coverageTap(o, sourceSize, outputSize, a, b, weight);
        else
            linearTap(o, sourceSize, outputSize, a, b, weight);
        if (weight == 256) a = b;
        if (weight == 0 || weight == 256) b = a;
        Tap tap;
        tap.a = static_cast<std::uint16_t>(a);
        tap.b = static_cast<std::uint16_t>(b);
        tap.weight = static_cast<std::uint16_t>(a == b ? 0 : weight);
        taps[static_cast<std::size_t>(o)] = tap;
        for (const int s : {a, b}) {
            firstOut[static_cast<std::size_t>(s)] =
                std::min(firstOut[static_cast<std::size_t>(s)], o);
            endOut[static_cast<std::size_t>(s)] =
                std::max(endOut[static_cast<std::size_t>(s)], o + 1);
        }
    }
}

void SharpScaler::Axis::span(int from, int to, int& first, int& end) const {
    first = static_cast<int>(taps.size());
    end = 0;
    for (int s = from; s < to; ++s) {
        first = std::min(first, firstOut[static_cast<std::size_t>(s)]);
        end = std::max(end, endOut[static_cast<std::size_t>(s)]);
    }
}

void SharpScaler::setGeometry(int srcW, int srcH, PixelRect box) {
    box_ = box;
    x_.build(srcW, box.w);
    y_.build(srcH, box.h);
}

PixelRect SharpScaler::reach(PixelRect source) const {
    int x0, x1, y0, y1;
    x_.span(source.x, source.x + source.w, x0, x1);
    y_.span(source.y, source.y + source.h, y0, y1);
    if (x1 <= x0 || y1 <= y0) return {};
    return {box_.x + x0, box_.y + y0, x1 - x0, y1 - y0};
}

void SharpScaler::draw(const Frame& frame, PixelRect area, std::uint32_t* canvas, int pitch) const {
    // Opaque in case the canvas keeps alpha; XRGB canvases ignore the top byte.
    constexpr std::uint32_t opaque = 0xFF000000u;
    auto sample = [](const std::uint32_t* row, const Tap& t) {
        return t.weight == 0 ? row[t.a] : blend(row[t.a], row[t.b], t.weight);
    };
    for (int y = area.y; y < area.y + area.h; ++y) {
        const Tap& ty = y_.taps[static_cast<std::size_t>(y - box_.y)];
        const std::uint32_t* rowA = &frame.pixels[static_cast<std::size_t>(ty.a * frame.width)];
        const std::uint32_t* rowB = &frame.pixels[static_cast<std::size_t>(ty.b * frame.width)];
        std::uint32_t* out = canvas + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = area.x; x < area.x + area.w; ++x) {
            const Tap& tx = x_.taps[static_cast<std::size_t>(x - box_.x)];
            std::uint32_t pixel = sample(rowA, tx);
            if (ty.weight != 0) pixel = blend(pixel, sample(rowB, tx), ty.weight);
            out[x] = pixel | opaque;
        }
    }
}

}  // namespace rovenda
