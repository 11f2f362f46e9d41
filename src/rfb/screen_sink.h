#pragma once
// Where decoded pixels go: the emulated screen, in the display mode chosen. Decoders hand over
// pixels in the server's coordinates; the sink places them (server pixel (x, y) at column
// x - view_offset_x, row y + view_offset_y), turns each pixel value into a colour the mode can
// show, and leaves out whatever falls off the screen. Pixel values are 8-bit: colour-map indices,
// or BGR233 true colour (client::control.true_colour).

#include <cstdint>
#include <string_view>

namespace rfb {

// The pixels of one row of the desktop, from server column `x` on, in row `y`. Positions are
// wider than 16 bits: a rectangle may reach past the server's own coordinates.
void draw_pixel_run(int32_t x, int32_t y, std::string_view pixels);

}  // namespace rfb
