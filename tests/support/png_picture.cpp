/*
 * Decodes a PNG file through libpng's simplified API into packed pixel values, noting the stored
 * format before asking libpng to convert it to RGB.
 */
#include "support/png_picture.h"

#include <png.h>

#include <cstdio>

namespace test_support {

std::optional<PngPicture> read_png(const std::string& path, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = png.message;
        return std::nullopt;
    }
    PngPicture picture;
    picture.width = static_cast<int>(png.width);
    picture.height = static_cast<int>(png.height);
    // The format still describes the file here; the next line overwrites it with the one wanted
    // for decoding, which also sets the buffer size PNG_IMAGE_SIZE computes.
    picture.eight_bit_rgb = png.format == PNG_FORMAT_RGB;
    png.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        // Bytes 12 34 56 become 0x123456.
        picture.pixels[i] = std::uint32_t{bytes[3 * i]} << 16 | std::uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
    }
    return picture;
}

std::string hex_colour(std::uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", colour & 0xFFFFFFu);
    return text;
}

}  // namespace test_support
