#pragma once
// SetColourMapEntries (server message 1): the server's colour map into the palette.

#include <cstdint>

namespace rfb {

// On entry the receive buffer's first byte is 1. Consumes exactly the message's bytes.
void handle_colour_map_entries();
// A 16-bit colour component's high byte on the palette's 0..63 scale.
uint8_t palette_component(uint8_t high_byte);

}  // namespace rfb
