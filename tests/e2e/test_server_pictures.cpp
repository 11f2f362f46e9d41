#include "e2e/test_server_pictures.h"

#include "support/peers/test_picture.h"

namespace test_support {

namespace {

constexpr std::uint32_t black = 0x000000;

// A colour-map level (16 bits) as the screen shows it: the high byte scaled to a 6-bit DAC value,
// that scaled to 8 bits, each to the nearest integer (no value falls on a half).
std::uint32_t shown_level(std::uint16_t level) {
    const unsigned high = level >> 8u;
    const unsigned dac = (2 * 63 * high + 255) / (2 * 255);
    return (2 * 255 * dac + 63) / (2 * 63);
}

// What a pixel of index i shows once the server's colour map is in the palette.
std::uint32_t colour_map_shown(std::uint8_t index) {
    const Rgb16 entry = bgr233_colour_map_entry(index);
    return shown_level(entry.r) << 16 | shown_level(entry.g) << 8 | shown_level(entry.b);
}

bool requested(int x, int y, int width, int height) { return x >= 0 && y >= 0 && x < width && y < height; }

}  // namespace

std::uint32_t standard_colour(int index) {
    static constexpr std::uint32_t colours[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    return colours[index & 15];
}

std::uint32_t mode13h_colour(std::uint8_t index) { return colour_map_shown(index); }

std::uint32_t mode13h_pixel(int column, int row, int width, int height) {
    const int x = column;
    const int y = row;
    if (!requested(x, y, width, height)) return black;
    return colour_map_shown(picture_index(x, y, width, height));
}

std::uint32_t mode12h_pixel(int column, int row, int width, int height) {
    const int x = column;
    const int y = row;
    if (!requested(x, y, width, height)) return black;
    return standard_colour((2 * picture_index(x, y, width, height) + 17) / 34);
}

std::uint32_t text_cell(int column, int row, int width, int height) {
    const int x = column;
    const int y = row;
    if (!requested(x, y, width, height)) return standard_colour(7);
    return standard_colour(picture_index(x, y, width, height) / 17);
}

}  // namespace test_support
