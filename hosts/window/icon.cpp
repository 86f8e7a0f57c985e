/*
 * Decodes the built-in PNG into RGBA bytes with libpng's simplified API; a failure at either stage
 * gives an empty 0 x 0 image.
 */
#include "hosts/window/icon.h"

#include <png.h>

#include "hosts/window/icon_data.h"

namespace rovenda {

IconImage windowIcon() {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, iconPng, iconPngSize) == 0) return {};
    // Set before PNG_IMAGE_SIZE, which counts the bytes per pixel from it.
    png.format = PNG_FORMAT_RGBA;
    IconImage icon{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    icon.rgba.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, icon.rgba.data(), 0, nullptr) == 0) return {};
    return icon;
}

}  // namespace rovenda
