/*
 * Tells a video's kind from its path, and ranks a video's colours by the number of frames they
 * appear in. The collector must be given repeated frames as well, since each one adds to the
 * counts.
 */
#include "hosts/video/video_sink.h"

#include <algorithm>
#include <utility>

namespace rovenda {

std::optional<VideoKind> videoKindOf(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "out.d/film" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == "webm") return VideoKind::webm;
    if (ext == "png" || ext == "apng") return VideoKind::apng;
    if (ext == "gif") return VideoKind::gif;
    return std::nullopt;
}

void PaletteCollector::frame(const std::vector<std::uint32_t>& pixels, bool changed) {
    // A repeated frame reuses the last list of colours instead of scanning its pixels again.
    if (changed || lastColours_.empty()) {
        lastColours_.clear();
        // No 0xRRGGBB value equals this, so the first pixel is always taken.
        std::uint32_t previous = ~0u;
        for (const std::uint32_t p : pixels) {
            if (p == previous) continue;  // the pixels of a row run mostly in one colour
            previous = p;
            lastColours_.push_back(p & 0xFFFFFFu);
        }
        std::sort(lastColours_.begin(), lastColours_.end());
        // unique drops only neighbours that are equal, hence the sort before it.
        lastColours_.erase(std::unique(lastColours_.begin(), lastColours_.end()),
                           lastColours_.end());
    }
    // Counts frames, not pixels: a single dot shown for 30 frames outranks a colour that fills
    // one.
    for (const std::uint32_t colour : lastColours_) ++frames_[colour];
}

std::vector<std::uint32_t> PaletteCollector::palette() const {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> all(frames_.begin(), frames_.end());
    // The most used first, and among equals by value, so that the order is the same
    // whatever the map's.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i < all.size() && i < 256; ++i) colours.push_back(all[i].first);
    return colours;
}

}  // namespace rovenda
