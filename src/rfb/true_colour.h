#pragma once
// 8-bit true colour (BGR233) pixels as colours: the 256 colours the 256-colour palette is loaded
// with, and the nearest of the 16 standard colours for the 16-colour and text modes.

#include <array>
#include <cstdint>
#include <span>

#include "common/standard_colours.h"

namespace rfb {

struct rgb8 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const rgb8&) const = default;
};

// The colour of a BGR233 pixel, each component scaled from its 3 or 2 bits to the full range.
rgb8 bgr233_colour(uint8_t pixel);
// The same on the palette's 0..63 scale.
dac_colour bgr233_dac_colour(uint8_t pixel);

// The index of the choice nearest to `colour` by distance in RGB (the first of equally near ones);
// `choices` holds at least one and at most 256.
uint8_t nearest_of(rgb8 colour, std::span<const rgb8> choices);
// The 16 standard colours at 8 bits a component.
const std::array<rgb8, 16>& standard_rgb8_colours();
// The standard colour (0..15) nearest to `colour` by distance in RGB.
uint8_t nearest_standard_colour(rgb8 colour);
// nearest_standard_colour of every BGR233 pixel, worked out once.
const std::array<uint8_t, 256>& bgr233_standard_colours();

}  // namespace rfb
