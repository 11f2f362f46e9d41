#pragma once
// SetColourMapEntries (server message 1): the server's colour map into the palette.

#include <cstdint>

namespace rfb {

struct session;

// On entry the receive buffer's first byte is 1. Consumes exactly the message's bytes, reading on
// while entry bytes are missing; in the 256-colour mode entry i goes to palette index
// first colour + i (indices past 255 are dropped); in true colour it is consumed and ignored. When the connection leaves state 4 inside the
// message, the entries that came are kept and the rest of the buffer is dropped.
void handle_colour_map_entries(session& session);
// A 16-bit colour component's high byte on the palette's 0..63 scale.
uint8_t palette_component(uint8_t high_byte);

}  // namespace rfb
