#pragma once
// The tiles Hextile and ZRLE cut a rectangle into: squares of a fixed size, left to right and top
// to bottom, those at the right and bottom edges narrower or shorter when the rectangle's size is
// not a multiple of it.

#include <algorithm>
#include <cstdint>

#include "rfb/rectangle.h"

namespace rfb {

// A tile's place in the desktop (wider than 16 bits: a rectangle may reach past 65535) and size.
struct tile {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Calls `decode(tile)` for each tile of `area` in order, and stops at the first that returns false
// (the connection ended inside it); true when every tile was decoded.
template <typename Decode>
bool for_each_tile(const rectangle& area, int32_t size, Decode&& decode) {
    for (int32_t top = 0; top < area.height; top += size) {
        for (int32_t left = 0; left < area.width; left += size) {
            const tile next{area.x + left, area.y + top, std::min(size, area.width - left),
                            std::min(size, area.height - top)};
            if (!decode(next)) return false;
        }
    }
    return true;
}

}  // namespace rfb
