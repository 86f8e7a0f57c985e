/*
 * Checks writePng through real streams: a small picture goes to a temporary file, is read back and
 * decoded, and must come out with the same pixels as 8-bit RGB without interlacing. A pixel list
 * that does not fit the size, or a stream that cannot take the bytes, must make it return false. A
 * File owns each stream and closes it on every way out of a test, a failed assertion included.
 */
#include "picture/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"

namespace rovenda {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What the file holds.
std::string contents(std::FILE* file) {
    // C requires a repositioning between writing a stream and reading it; this one also goes back
    // to the first byte.
    std::rewind(file);
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    return bytes;
}

TEST(PngWriter, WritesAnImageThatReadsBack) {
    const int width = 5;
    const int height = 3;
    // Every byte of every pixel different, so that a swapped or shifted channel shows.
    std::vector<std::uint32_t> pixels;
    for (int i = 0; i < width * height; ++i) {
        // Sums past 255 wrap: pixel 5 has n = 255, giving red 2, green 19, blue 36, or 0x021324.
        const auto n = static_cast<std::uint32_t>(i) * 51;
        pixels.push_back(((n + 3) & 0xFF) << 16 | ((n + 20) & 0xFF) << 8 | ((n + 37) & 0xFF));
    }

    File file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writePng(file.get(), width, height, pixels));

    const auto decoded = testing::decodePng(contents(file.get()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->image.width, 5);
    EXPECT_EQ(decoded->image.height, 3);
    EXPECT_EQ(decoded->bitDepth, 8);
    EXPECT_EQ(decoded->colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(decoded->interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(decoded->image.pixels, pixels);
}

TEST(PngWriter, RejectsPixelsThatDoNotMatchTheSize) {
    File file(std::tmpfile());
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(writePng(file.get(), 2, 2, std::vector<std::uint32_t>(3)));
    // An empty list does match 0 * 1 pixels, so here the zero width itself must be refused.
    EXPECT_FALSE(writePng(file.get(), 0, 1, {}));
}

// Unbuffered, libpng's own write fails and it reports the error; buffered, the failure
// only shows when the stream is flushed.
TEST(PngWriter, ReportsAFailedWrite) {
    for (bool buffered : {false, true}) {
        File file(std::fopen("/dev/full", "wb"));
        if (file == nullptr) GTEST_SKIP() << "no /dev/full";
        // setvbuf may only come before any other operation on the stream, so it precedes writePng.
        if (!buffered) std::setvbuf(file.get(), nullptr, _IONBF, 0);
        EXPECT_FALSE(writePng(file.get(), 4, 4, std::vector<std::uint32_t>(4 * 4)))
            << (buffered ? "buffered" : "unbuffered");
    }
}

}  // namespace
}  // namespace rovenda
