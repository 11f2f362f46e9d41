// SetColourMapEntries: the server's colour map, entry by entry, into the 256-colour palette.

#include "rfb/colour_map.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "rfb/pixel_colours.h"
#include "rfb/protocol.h"
#include "rfb/receive_buffer.h"
#include "rfb/session.h"

namespace rfb {
namespace {

constexpr uint32_t palette_size = 256;

// False when the connection ended inside the message.
bool read_colour_map(session& session) {
    receive_queue& buffer = session.receive_buffer;
    if (!wait_for_bytes(session, colour_map_header_size)) return false;
    const uint16_t first_colour = field16(session, 2);
    const uint16_t count = field16(session, 4);
    buffer.remove_front(colour_map_header_size);

    // Entries are taken one at a time as they arrive, so a count of up to 65535 never needs its
    // 6 x count bytes held at once; the wait is for bytes, not for a time, so a map that has
    // arrived whole is loaded at once.
    // In true colour the palette holds the pixel format's colours: a map changes nothing.
    const bool load = session.mode == display_mode::vga256 && !session.true_colour;
    for (uint32_t i = 0; i < count; ++i) {
        if (!wait_for_bytes(session, colour_map_entry_size)) return false;
        const uint32_t index = first_colour + i;
        // Kept in every mode, for the colours of the scaled overview.
        if (!session.true_colour) {
            set_colour_map_entry(session.colour_map, index, {buffer.at(0), buffer.at(2), buffer.at(4)});
        }
        // Indices past the palette's end are read and dropped.
        if (load && index < palette_size) {
            platform::set_palette(static_cast<int>(index), palette_component(buffer.at(0)),
                                  palette_component(buffer.at(2)), palette_component(buffer.at(4)));
        }
        buffer.remove_front(colour_map_entry_size);
    }
    return true;
}

}  // namespace

void handle_colour_map_entries(session& session) {
    if (!read_colour_map(session)) abandon_message(session);
}

uint8_t palette_component(uint8_t high_byte) {
    // The factor as the nearest single-precision number; for every byte this rounds the same as
    // the exact b x 63 / 255, and none falls halfway.
    constexpr float factor = static_cast<float>(63.0 / 255.0);
    return static_cast<uint8_t>(std::nearbyint(static_cast<float>(high_byte) * factor));
}

}  // namespace rfb
