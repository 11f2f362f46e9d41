// SetColourMapEntries: the server's colour map, entry by entry, into the 256-colour palette.

#include "rfb/colour_map.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "client/client_state.h"
#include "platform/platform.h"
#include "rfb/pixel_colours.h"
#include "rfb/protocol.h"
#include "rfb/receive_buffer.h"

namespace rfb {
namespace {

constexpr uint32_t palette_size = 256;

// False when the connection ended inside the message.
bool read_colour_map() {
    receive_queue& buffer = session.receive_buffer;
    if (!wait_for_bytes(colour_map_header_size)) return false;
    const uint16_t first_colour = field16(2);
    const uint16_t count = field16(4);
    buffer.remove_front(colour_map_header_size);

    // Entries are taken one at a time as they arrive, so a count of up to 65535 never needs its
    // 6 x count bytes held at once; the wait is for bytes, not for a time, so a map that has
    // arrived whole is loaded at once.
    // In true colour the palette holds the pixel format's colours: a map changes nothing.
    const bool load = client::control.display_mode == client::mode_vga256 && !client::control.true_colour;
    for (uint32_t i = 0; i < count; ++i) {
        if (!wait_for_bytes(colour_map_entry_size)) return false;
        const uint32_t index = first_colour + i;
        // Kept in every mode, for the colours of the scaled overview.
        if (!client::control.true_colour) {
            set_colour_map_entry(index, {buffer.at(0), buffer.at(2), buffer.at(4)});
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

void handle_colour_map_entries() {
    if (!read_colour_map()) abandon_message();
}

uint8_t palette_component(uint8_t high_byte) {
    // The factor as the nearest single-precision number; for every byte this rounds the same as
    // the exact b x 63 / 255, and none falls halfway.
    constexpr float factor = static_cast<float>(63.0 / 255.0);
    return static_cast<uint8_t>(std::nearbyint(static_cast<float>(high_byte) * factor));
}

}  // namespace rfb
