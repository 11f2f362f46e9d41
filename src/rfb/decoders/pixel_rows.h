#pragma once
// Pixels as Raw sends them, one byte each, rows top to bottom: Raw rectangles and the raw tiles of
// Hextile. Positions are wider than 16 bits, since a tile of a rectangle near the desktop's corner
// may lie past 65535.

#include <cstdint>

namespace rfb {

struct session;

// The width x height pixels for the area at (x, y), drawn as they arrive and dropped row by row
// from the receive buffer. False when the connection ended first.
bool decode_pixel_rows(session& session, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace rfb
