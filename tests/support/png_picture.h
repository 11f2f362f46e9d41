#pragma once
// A PNG file read back with libpng, for the tests of snapshots: its size, whether it is the plain
// 8-bit RGB the program writes, and every pixel as 0xRRGGBB.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct PngPicture {
    int width = 0;
    int height = 0;
    bool eight_bit_rgb = false;          // as stored: 8 bits a component, RGB, no alpha, no palette
    std::vector<std::uint32_t> pixels;   // 0xRRGGBB, row by row

    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// The picture in the file, or none with libpng's reason in `error`.
std::optional<PngPicture> read_png(const std::string& path, std::string& error);

// "#rrggbb", for messages.
std::string hex_colour(std::uint32_t colour);

}  // namespace test_support
