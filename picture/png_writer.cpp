#include "picture/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace rovenda {

namespace {

[[noreturn]] void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onPngWarning(png_structp, png_const_charp) {}

// libpng's and zlib's memory, through these so that a refusal is told apart from a
// failed write: memory running out is the program's, not the file's (std::bad_alloc).
struct PngMemory {
    volatile bool ranOut = false;  // read after the longjmp
};
png_voidp pngAllocate(png_structp png, png_alloc_size_t size) {
    void* const memory = std::malloc(size);
    if (memory == nullptr) static_cast<PngMemory*>(png_get_mem_ptr(png))->ranOut = true;
    return memory;
}
void pngFree(png_structp, png_voidp memory) { std::free(memory); }

}  // namespace

bool writePng(std::FILE* file, int width, int height, const std::vector<std::uint32_t>& pixels) {
    if (file == nullptr || width <= 0 || height <= 0) return false;
    const auto w = static_cast<std::size_t>(width);
    if (pixels.size() != w * static_cast<std::size_t>(height)) return false;

    // Everything with a destructor is made before setjmp: a longjmp back past it would
    // skip the destructor. One row at a time is packed into three bytes a pixel.
    std::vector<png_byte> row(w * 3);

    // Silent: a failure (a full disk) is the caller's to report, in one line; memory that
    // ran out is thrown once libpng is left.
    PngMemory memory;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, onPngError,
                                                onPngWarning, &memory, pngAllocate, pngFree);
    if (png == nullptr) {
        if (memory.ranOut) throw std::bad_alloc();
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::bad_alloc();
    }

    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (memory.ranOut) throw std::bad_alloc();
        return false;
    }

    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (const std::uint32_t* from = pixels.data(); from != pixels.data() + pixels.size();
         from += w) {
        for (std::size_t x = 0; x < w; ++x) {
            row[x * 3] = static_cast<png_byte>(from[x] >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(from[x] >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(from[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);

    // libpng ignores the result of its final flush, so a full disk would go unnoticed.
    return std::fflush(file) == 0 && std::ferror(file) == 0;
}

}  // namespace rovenda
