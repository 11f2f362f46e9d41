// What the RRE and Hextile encoders share: pictures, their most common pixel and the cover of the
// rest by subrectangles.

#include <array>
#include <vector>

#include "support/encoders.h"

namespace test_support {

// The caller keeps the part inside the picture: rows are cut from one long string, so a part
// reaching past the right edge would pick up pixels of the next row.
picture picture::part(int x, int y, int part_width, int part_height) const {
    picture out{static_cast<uint16_t>(part_width), static_cast<uint16_t>(part_height), {}};
    for (int j = 0; j < part_height; ++j) out.pixels += pixels.substr(static_cast<size_t>(y + j) * width + x, part_width);
    return out;
}

uint8_t most_common_pixel(const picture& pixels) {
    std::array<size_t, 256> counts{};
    for (const char p : pixels.pixels) ++counts[static_cast<uint8_t>(p)];
    size_t best = 0;
    for (size_t value = 1; value < counts.size(); ++value) {
        // The strict comparison keeps the lowest of equal counts, and an empty picture gives 0.
        if (counts[value] > counts[best]) best = value;
    }
    return static_cast<uint8_t>(best);
}

std::vector<subrectangle> cover_with_subrectangles(const picture& pixels, uint8_t background) {
    std::vector<subrectangle> out;
    std::vector<bool> covered(pixels.pixels.size(), false);
    const auto done = [&](int x, int y) { return covered[static_cast<size_t>(y) * pixels.width + x]; };
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const uint8_t value = pixels.at(x, y);
            if (value == background || done(x, y)) continue;
            // With background 0 and the rows 1 1 0 and 1 1 1, the pixel at (0, 0) grows to width
            // 2, then height 2; the 1 left at (2, 1) becomes a 1 by 1 rectangle.
            int width = 1;
            while (x + width < pixels.width && pixels.at(x + width, y) == value && !done(x + width, y)) ++width;
            int height = 1;
            for (; y + height < pixels.height; ++height) {
                bool whole = true;
                // A covered pixel stops the growth just as another value does, so no two
                // subrectangles overlap.
                for (int i = 0; i < width && whole; ++i) whole = pixels.at(x + i, y + height) == value && !done(x + i, y + height);
                if (!whole) break;
            }
            for (int j = 0; j < height; ++j) {
                for (int i = 0; i < width; ++i) covered[static_cast<size_t>(y + j) * pixels.width + x + i] = true;
            }
            out.push_back({value, x, y, width, height});
        }
    }
    return out;
}

}  // namespace test_support
