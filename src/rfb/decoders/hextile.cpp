// Hextile: tiles of 16x16 pixels, each led by a byte of flags that says what follows. A raw tile
// is its pixels as Raw sends them; any other tile is filled with the background and then with its
// subrectangles, each in the foreground or in a pixel of its own. Background and foreground are
// carried from tile to tile until a tile gives new ones. Each piece is drawn as soon as its bytes
// are here (a raw tile a row at a time), so at most a subrectangle's 3 bytes wait for the rest.

#include <string>

#include "rfb/decoders/decoders.h"
#include "rfb/decoders/pixel_rows.h"
#include "rfb/decoders/tiles.h"
#include "rfb/protocol_error.h"
#include "rfb/receive_buffer.h"
#include "rfb/screen_sink.h"
#include "rfb/session.h"

namespace rfb {
namespace {

constexpr int32_t tile_size = 16;

// The tile's leading byte.
constexpr uint8_t flag_raw = 1;
constexpr uint8_t flag_background = 2;
constexpr uint8_t flag_foreground = 4;
constexpr uint8_t flag_subrectangles = 8;
constexpr uint8_t flag_coloured_subrectangles = 16;
constexpr uint8_t flags_defined = 31;

struct colours {
    uint8_t background = 0;
    uint8_t foreground = 0;
};

// One subrectangle: its pixel when coloured, then x and y in the high and low nibbles of a byte,
// then width - 1 and height - 1 the same way, drawn over the tile's background. False when the
// connection ended first.
bool decode_subrectangle(session& session, const tile& at, bool coloured, const colours& carried) {
    receive_queue& buffer = session.receive_buffer;
    const size_t size = coloured ? 3 : 2;
    if (!wait_for_bytes(session, size)) return false;
    const uint8_t pixel = coloured ? buffer.at(0) : carried.foreground;
    const uint8_t place = buffer.at(size - 2);
    const uint8_t extent = buffer.at(size - 1);
    const int32_t x = place >> 4;
    const int32_t y = place & 0x0F;
    const int32_t width = (extent >> 4) + 1;
    const int32_t height = (extent & 0x0F) + 1;
    if (x + width > at.width || y + height > at.height) {
        throw protocol_error("The server sent a Hextile subrectangle that reaches past its tile.");
    }
    buffer.remove_front(size);
    fill_rectangle_over(session, at.x + x, at.y + y, width, height, pixel, carried.background);
    return true;
}

bool decode_tile(session& session, const tile& at, colours& carried) {
    receive_queue& buffer = session.receive_buffer;
    if (!wait_for_bytes(session, 1)) return false;
    const uint8_t flags = buffer.at(0);
    if ((flags & ~flags_defined) != 0) {
        throw protocol_error("The server sent a Hextile tile of sub-encoding " + std::to_string(flags) +
                                     ", which does not exist.");
    }
    if ((flags & flag_raw) != 0) {
        buffer.remove_front(1);
        return decode_pixel_rows(session, at.x, at.y, at.width, at.height);
    }
    // The flags and the fixed fields they announce, taken together.
    const bool has_background = (flags & flag_background) != 0;
    const bool has_foreground = (flags & flag_foreground) != 0;
    const bool has_subrectangles = (flags & flag_subrectangles) != 0;
    const size_t size = 1 + size_t{has_background} + size_t{has_foreground} + size_t{has_subrectangles};
    if (!wait_for_bytes(session, size)) return false;
    size_t at_byte = 1;
    if (has_background) carried.background = buffer.at(at_byte++);
    if (has_foreground) carried.foreground = buffer.at(at_byte++);
    const uint8_t count = has_subrectangles ? buffer.at(at_byte) : 0;
    buffer.remove_front(size);

    fill_rectangle(session, at.x, at.y, at.width, at.height, carried.background);
    const bool coloured = (flags & flag_coloured_subrectangles) != 0;
    for (int n = 0; n < count; ++n) {
        if (!decode_subrectangle(session, at, coloured, carried)) return false;
    }
    return true;
}

}  // namespace

bool decode_hextile(session& session, const rectangle& area) {
    colours carried;
    return for_each_tile(area, tile_size,
                         [&session, &carried](const tile& at) { return decode_tile(session, at, carried); });
}

}  // namespace rfb
