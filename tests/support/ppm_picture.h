#pragma once
// A picture read from a binary PPM file (P6, 8 bits a component), as screenshot tools write it
// (`grim -t ppm`, `convert ... ppm:-`): the colour of every pixel, row by row.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/colours.h"

namespace test_support {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<Rgb8> pixels;

    Rgb8 at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// The picture in `bytes`, or none with `why` set (not P6, a maximum other than 255, cut short).
std::optional<RgbPicture> parse_ppm(const std::string& bytes, std::string& why);
// The same of a file.
std::optional<RgbPicture> read_ppm(const std::string& path, std::string& why);

}  // namespace test_support
