#pragma once
// What a pixel value shows, whatever the pixel format: through the server's colour map (kept here
// as the server sent it, in every display mode) or as BGR233 true colour; and, the other way, the
// nearest colour a display mode can show for a colour, by a table made when the colours change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rfb/display_mode.h"
#include "rfb/true_colour.h"

namespace rfb {

// The server's colour map as its 8-bit high bytes (entries it never sent are black), and the table
// of nearest colours, with what it was made for.
struct colour_map_state {
    std::array<rgb8, 256> entries{};
    uint64_t generation = 0;  // changes with every entry set
    struct nearest_table {
        static constexpr int16_t not_found = -1;
        display_mode mode = display_mode::none;
        bool true_colour = false;
        uint64_t colour_map_generation = 0;
        std::array<rgb8, 256> choices{};  // what the display mode can show, by the value drawn
        size_t choice_count = 0;
        std::vector<int16_t> nearest;  // by table cell, not_found until looked up; empty until begun
    } table;
};
struct session;

void set_colour_map_entry(colour_map_state& colour_map, uint32_t index, rgb8 colour);

// The colour of a pixel value in the pixel format asked for (session.true_colour).
rgb8 pixel_colour(const session& session, uint8_t pixel);
// The colours of all 256 pixel values as pixel_colour gives them, for a loop over many pixels.
// Valid until the colour map or the pixel format changes.
const std::array<rgb8, 256>& pixel_colours(const session& session);

// The value to draw for `colour` in the current display mode: in 320x200 the palette index whose
// colour is nearest (the colour map's, or BGR233's), in 640x480 and text the nearest standard
// colour. Looked up in a table of 32 levels a component, each cell found when first needed and the
// table begun again when the colours change.
uint8_t nearest_screen_colour(session& session, rgb8 colour);

}  // namespace rfb
