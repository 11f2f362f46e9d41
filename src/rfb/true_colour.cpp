/*
 * Splits BGR233 pixels into components scaled to 8 bits or the palette's range, and matches
 * colours to the 16 standard ones. Both tables are built on first use; filling the pixel table
 * goes through the matcher, which builds the standard colours first.
 */
#include "rfb/true_colour.h"

#include <cstddef>

namespace rfb {
namespace {

// `value` of a field `max` wide on a scale to `full`, to the nearest step.
constexpr uint8_t scaled(unsigned value, unsigned max, unsigned full) {
    // Adding max / 2 rounds to nearest: 4 of 7 to 255 gives (1020 + 3) / 7 = 146, not 145.
    return static_cast<uint8_t>((value * full + max / 2) / max);
}

// Red is in the lowest bits, so 0xC7 splits into red 7, green 0, blue 3.
constexpr unsigned red_of(uint8_t pixel) { return pixel & 7u; }
constexpr unsigned green_of(uint8_t pixel) { return (pixel >> 3) & 7u; }
constexpr unsigned blue_of(uint8_t pixel) { return (pixel >> 6) & 3u; }

}  // namespace

rgb8 bgr233_colour(uint8_t pixel) {
    return {scaled(red_of(pixel), 7, 255), scaled(green_of(pixel), 7, 255), scaled(blue_of(pixel), 3, 255)};
}

dac_colour bgr233_dac_colour(uint8_t pixel) {
    return {scaled(red_of(pixel), 7, 63), scaled(green_of(pixel), 7, 63), scaled(blue_of(pixel), 3, 63)};
}

uint8_t nearest_of(rgb8 colour, std::span<const rgb8> choices) {
    const auto distance = [&colour](rgb8 c) {
        const int dr = int{colour.red} - c.red, dg = int{colour.green} - c.green, db = int{colour.blue} - c.blue;
        // The square root is left out because only the order of distances matters.
        return dr * dr + dg * dg + db * db;
    };
    size_t nearest = 0;
    int best = distance(choices[0]);
    for (size_t i = 1; i < choices.size(); ++i) {
        const int d = distance(choices[i]);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return static_cast<uint8_t>(nearest);
}

const std::array<rgb8, 16>& standard_rgb8_colours() {
    static const std::array<rgb8, 16> colours = [] {
        // The loop below indexes the source by the size of `out`, so both must hold 16.
        static_assert(standard_dac_colours.size() == 16);
        std::array<rgb8, 16> out{};
        for (size_t i = 0; i < out.size(); ++i) {
            const dac_colour& c = standard_dac_colours[i];
            out[i] = {dac_component_to_8bit(c.red), dac_component_to_8bit(c.green), dac_component_to_8bit(c.blue)};
        }
        return out;
    }();
    return colours;
}

uint8_t nearest_standard_colour(rgb8 colour) { return nearest_of(colour, standard_rgb8_colours()); }

const std::array<uint8_t, 256>& bgr233_standard_colours() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> colours{};
        // A uint8_t counter would wrap from 255 to 0 and never end the loop.
        for (unsigned p = 0; p < colours.size(); ++p) {
            colours[p] = nearest_standard_colour(bgr233_colour(static_cast<uint8_t>(p)));
        }
        return colours;
    }();
    return table;
}

}  // namespace rfb
