#include "rfb/pixel_colours.h"

#include "rfb/session.h"

namespace rfb {

namespace {

constexpr unsigned levels = 32;  // per component in the look-up table
constexpr unsigned table_size = levels * levels * levels;

unsigned table_index(rgb8 c) { return (c.red >> 3) * levels * levels + (c.green >> 3) * levels + (c.blue >> 3); }

// The colour at the middle of a table cell.
rgb8 cell_colour(unsigned index) {
    const auto level = [](unsigned l) { return static_cast<uint8_t>(l * 8 + 4); };
    return {level(index / (levels * levels)), level((index / levels) % levels), level(index % levels)};
}

// Starts a table for the colours the display mode shows now: each entry is found the first time it
// is looked up, so a change of colours costs only the colours then drawn, not all 32768 cells
// against 256 choices at once.
void start_table(const session& session, colour_map_state& colour_map) {
    auto& table = colour_map.table;
    const display_mode mode = session.mode;
    table.choice_count = 0;
    if (mode == display_mode::vga256) {
        for (unsigned p = 0; p < 256; ++p) {
            table.choices[table.choice_count++] = pixel_colour(session, static_cast<uint8_t>(p));
        }
    } else {
        for (const rgb8& c : standard_rgb8_colours()) table.choices[table.choice_count++] = c;
    }
    table.nearest.assign(table_size, colour_map_state::nearest_table::not_found);
    table.mode = mode;
    table.true_colour = session.true_colour;
    table.colour_map_generation = colour_map.generation;
}

uint8_t find_nearest(const colour_map_state& colour_map, unsigned index) {
    const auto& table = colour_map.table;
    return nearest_of(cell_colour(index), std::span(table.choices.data(), table.choice_count));
}

}  // namespace

void set_colour_map_entry(colour_map_state& colour_map, uint32_t index, rgb8 colour) {
    if (index >= colour_map.entries.size()) return;
    colour_map.entries[index] = colour;
    ++colour_map.generation;
}

rgb8 pixel_colour(const session& session, uint8_t pixel) {
    return session.true_colour ? bgr233_colour(pixel) : session.colour_map.entries[pixel];
}

const std::array<rgb8, 256>& pixel_colours(const session& session) {
    if (!session.true_colour) return session.colour_map.entries;
    static const std::array<rgb8, 256> bgr233_colours = [] {
        std::array<rgb8, 256> colours{};
        for (unsigned p = 0; p < colours.size(); ++p) colours[p] = bgr233_colour(static_cast<uint8_t>(p));
        return colours;
    }();
    return bgr233_colours;
}

uint8_t nearest_screen_colour(session& session, rgb8 colour) {
    colour_map_state& colour_map = session.colour_map;
    auto& table = colour_map.table;
    const bool colours_changed =
        table.nearest.empty() || table.mode != session.mode || table.true_colour != session.true_colour ||
        (session.mode == display_mode::vga256 && !session.true_colour &&
         table.colour_map_generation != colour_map.generation);
    if (colours_changed) start_table(session, colour_map);
    const unsigned index = table_index(colour);
    int16_t& nearest = table.nearest[index];
    if (nearest == colour_map_state::nearest_table::not_found) nearest = find_nearest(colour_map, index);
    return static_cast<uint8_t>(nearest);
}

}  // namespace rfb
