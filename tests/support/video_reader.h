#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rovenda::testing {

// A video file decoded by FFmpeg's libraries, for tests to look at what a player sees.
struct DecodedVideo {
    std::string codec;  // of the picture: "vp9", "apng", "gif"
    int width = 0;
    int height = 0;
    std::vector<double> frameTimes;  // when each frame shows, in seconds
    // The frames asked for, by their number from 0: 0xRRGGBB a pixel, row by row.
    std::map<int, std::vector<std::uint32_t>> frames;
    std::string soundCodec;  // empty when there is no sound
    int sampleRate = 0;
    std::vector<float> sound;  // mono, full scale 1
};

// Decodes the whole file, keeping the pixels of the frames numbered in `keep` (all of
// them when `keepAll`). Throws std::runtime_error when the file cannot be decoded.
DecodedVideo decodeVideo(const std::string& path, const std::set<int>& keep, bool keepAll = false);

}  // namespace rovenda::testing
