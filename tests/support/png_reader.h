#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rovenda::testing {

// An RGB picture, 0xRRGGBB a pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A PNG file as written: the fields of its header, and its pixels as RGB.
struct PngFile {
    int bitDepth = 0;
    int colourType = 0;  // 2: RGB, 6: RGBA, ...
    int interlace = 0;   // 0: none
    Image image;
};

// Decodes a whole PNG file (any colour type: the pixels come out as RGB, alpha dropped);
// nothing when it is not one, or is cut short.
std::optional<PngFile> decodePng(const std::string& bytes);
std::optional<Image> readPng(const std::string& path);

}  // namespace rovenda::testing
