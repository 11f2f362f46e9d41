// Hextile as a server writes it, tile by tile, keeping the background and foreground it last gave.

#include <algorithm>
#include <optional>

#include "support/encoders.h"

namespace test_support {
namespace {

constexpr int tile_size = 16;
constexpr uint8_t flag_raw = 1;
constexpr uint8_t flag_background = 2;
constexpr uint8_t flag_foreground = 4;
constexpr uint8_t flag_subrectangles = 8;
constexpr uint8_t flag_coloured = 16;

// What the decoder remembers from earlier tiles. An empty field compares unequal to every pixel
// value, so the next tile that needs it writes it out.
struct given {
    std::optional<uint8_t> background;
    std::optional<uint8_t> foreground;
};

std::string encode_tile(const picture& tile, given& last) {
    const uint8_t background = most_common_pixel(tile);
    const std::vector<subrectangle> cover = cover_with_subrectangles(tile, background);
    // An empty cover must not count as one colour, because the code below then reads cover[0]. A
    // uniform tile whose background is already known thus shrinks to a single zero flag byte.
    const bool one_colour =
        !cover.empty() && std::all_of(cover.begin(), cover.end(), [&](const subrectangle& s) { return s.pixel == cover[0].pixel; });
    uint8_t flags = 0;
    std::string fields;
    if (last.background != background) {
        flags |= flag_background;
        fields += static_cast<char>(background);
        last.background = background;
    }
    // A coloured tile neither writes nor forgets the foreground, so a later tile of one colour can
    // still leave it out.
    if (one_colour && last.foreground != cover[0].pixel) {
        flags |= flag_foreground;
        fields += static_cast<char>(cover[0].pixel);
        last.foreground = cover[0].pixel;
    }
    if (!cover.empty()) {
        flags |= flag_subrectangles;
        if (!one_colour) flags |= flag_coloured;
        // One byte is enough: a tile has at most 256 pixels and at least one is background, which
        // leaves at most 255 subrectangles.
        fields += static_cast<char>(cover.size());
        for (const subrectangle& s : cover) {
            if (!one_colour) fields += static_cast<char>(s.pixel);
            // Position and size take four bits a coordinate, the size less one so that 16 fits. A
            // 4 by 1 subrectangle at (3, 5) gives 0x35 and 0x30.
            fields += static_cast<char>(s.x << 4 | s.y);
            fields += static_cast<char>((s.width - 1) << 4 | (s.height - 1));
        }
    }
    return static_cast<char>(flags) + fields;
}

}  // namespace

std::string hextile_data(const picture& pixels, const std::set<size_t>& raw_tiles, std::set<uint8_t>* tile_flags) {
    std::string out;
    given last;
    size_t index = 0;
    for (int y = 0; y < pixels.height; y += tile_size) {
        for (int x = 0; x < pixels.width; x += tile_size, ++index) {
            // Tiles at the right and bottom edges are cut to the picture: a width of 20 gives
            // tiles 16 and 4 wide.
            const picture tile = pixels.part(x, y, std::min(tile_size, pixels.width - x), std::min(tile_size, pixels.height - y));
            std::string encoded;
            if (raw_tiles.contains(index)) {
                encoded = static_cast<char>(flag_raw) + tile.pixels;
                last = {};
            } else {
                encoded = encode_tile(tile, last);
            }
            if (tile_flags) tile_flags->insert(static_cast<uint8_t>(encoded[0]));
            out += encoded;
        }
    }
    return out;
}

}  // namespace test_support
