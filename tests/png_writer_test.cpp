#include "formats/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace rovenda {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Decoded {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    std::vector<std::uint8_t> rgb;
};

bool readPng(std::FILE* file, Decoded& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colorType,
                 &out.interlace, nullptr, nullptr);
    png_bytepp rows = png_get_rows(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    out.rgb.clear();
    for (png_uint_32 y = 0; y < out.height; ++y) {
        out.rgb.insert(out.rgb.end(), rows[y], rows[y] + stride);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

TEST(PngWriter, WritesAnImageThatReadsBack) {
    const int width = 5;
    const int height = 3;
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < width * height * 3; ++i) {
        rgb.push_back(static_cast<std::uint8_t>(i * 17 + 3));
    }

    File file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writePng(file.get(), width, height, rgb));

    std::rewind(file.get());
    Decoded decoded;
    ASSERT_TRUE(readPng(file.get(), decoded));
    EXPECT_EQ(decoded.width, 5u);
    EXPECT_EQ(decoded.height, 3u);
    EXPECT_EQ(decoded.bitDepth, 8);
    EXPECT_EQ(decoded.colorType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(decoded.interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(decoded.rgb, rgb);
}

TEST(PngWriter, RejectsPixelsThatDoNotMatchTheSize) {
    File file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(writePng(file.get(), 2, 2, std::vector<std::uint8_t>(11)));
    EXPECT_FALSE(writePng(file.get(), 0, 1, {}));
}

// Unbuffered, libpng's own write fails and it reports the error; buffered, the failure
// only shows when the stream is flushed.
TEST(PngWriter, ReportsAFailedWrite) {
    for (bool buffered : {false, true}) {
        File file(std::fopen("/dev/full", "wb"));
        if (file == nullptr) GTEST_SKIP() << "no /dev/full";
        if (!buffered) std::setvbuf(file.get(), nullptr, _IONBF, 0);
        EXPECT_FALSE(writePng(file.get(), 4, 4, std::vector<std::uint8_t>(4 * 4 * 3)))
            << (buffered ? "buffered" : "unbuffered");
    }
}

}  // namespace
}  // namespace rovenda
