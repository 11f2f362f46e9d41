#pragma once
// The 16 colours of the PC's text modes and of VGA mode 12h, as 6-bit DAC values: facts of the
// hardware, shared by the machine (its default palettes) and the client (which matches pixels to
// the nearest of them).

#include <array>
#include <cstdint>

struct dac_colour {
    uint8_t red = 0;    // 0..63
    uint8_t green = 0;
    uint8_t blue = 0;
};

// A 6-bit DAC component as 8 bits, v * 255 / 63 to the nearest, so that 0, 21, 42 and 63 become
// 0, 85, 170 and 255; only the low six bits count, as in the DAC.
constexpr uint8_t dac_component_to_8bit(uint8_t value) {
    return static_cast<uint8_t>(((value & 63u) * 255u + 31u) / 63u);
}

inline constexpr std::array<dac_colour, 16> standard_dac_colours = {{
    {0, 0, 0},     // 0 black
    {0, 0, 42},    // 1 blue
    {0, 42, 0},    // 2 green
    {0, 42, 42},   // 3 cyan
    {42, 0, 0},    // 4 red
    {42, 0, 42},   // 5 magenta
    {42, 21, 0},   // 6 brown
    {42, 42, 42},  // 7 light grey
    {21, 21, 21},  // 8 dark grey
    {21, 21, 63},  // 9 light blue
    {21, 63, 21},  // 10 light green
    {21, 63, 63},  // 11 light cyan
    {63, 21, 21},  // 12 light red
    {63, 21, 63},  // 13 light magenta
    {63, 63, 21},  // 14 yellow
    {63, 63, 63},  // 15 white
}};
