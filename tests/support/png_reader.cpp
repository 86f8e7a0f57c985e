/*
 * Turns a PNG held in memory into RGB pixels, with libpng doing the decoding. readPng loads a file
 * through readFile and hands the bytes to decodePng, which first has readHeader take the raw
 * header fields and then lets libpng pull the same bytes through readFromSource. An error inside
 * libpng jumps back to the setjmp in decodePng and, like a bad header, ends as an empty optional.
 */
#include "tests/support/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "tests/support/process.h"

namespace rovenda::testing {

namespace {

// Borrows the bytes, which must outlive the decoding; `at` is the offset of the next unread one.
struct Source {
    const std::string* bytes;
    std::size_t at;
};

extern "C" void readFromSource(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // `at` never passes the size, so the subtraction cannot wrap. png_error does not return, so
    // the copy runs only when enough bytes are left.
    if (source->bytes->size() - source->at < count) png_error(png, "the file is cut short");
    std::memcpy(out, source->bytes->data() + source->at, count);
    source->at += count;
}

// libpng leaves the header fields of the file behind its transformations; the header is
// the first chunk, at fixed places.
bool readHeader(const std::string& bytes, PngFile& file) {
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    // 33 bytes hold the signature (8) and the IHDR chunk: length 4, type 4, data 13, checksum 4.
    // The data starts at 16 with width and height, which puts the bit depth at 24.
    if (bytes.size() < 33 || bytes.compare(0, 8, signature) != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return false;
    file.bitDepth = static_cast<unsigned char>(bytes[24]);
    file.colourType = static_cast<unsigned char>(bytes[25]);
    file.interlace = static_cast<unsigned char>(bytes[28]);
    return true;
}

}  // namespace

std::optional<PngFile> decodePng(const std::string& bytes) {
    PngFile file;
    if (!readHeader(bytes, file)) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    Source source{&bytes, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &source, readFromSource);
    // These transformations leave three 8-bit samples a pixel whatever the file's type, which the
    // 3 * x indexing below relies on.
    png_read_png(png, info,
                 PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_STRIP_ALPHA |
                     PNG_TRANSFORM_GRAY_TO_RGB,
                 nullptr);
    Image& image = file.image;
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < image.height; ++y) {
        const png_bytep row = rows[y];
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(static_cast<std::uint32_t>(row[3 * x]) << 16 |
                                   static_cast<std::uint32_t>(row[3 * x + 1]) << 8 |
                                   row[3 * x + 2]);
    }
    // The rows belong to `info`, so they go only after the pixels are copied.
    png_destroy_read_struct(&png, &info, nullptr);
    return file;
}

std::optional<Image> readPng(const std::string& path) {
    auto file = decodePng(readFile(path));
    if (!file) return std::nullopt;
    return std::move(file->image);
}

}  // namespace rovenda::testing
