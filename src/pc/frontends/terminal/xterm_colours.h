#pragma once
// The 256-colour palette that xterm and most terminals share, for terminals without 24-bit colour.
// Entries 0 to 15 are the terminal's own theme colours and differ from one terminal to the next,
// so only the fixed entries 16 to 255 (a 6x6x6 colour cube and a 24-step grey ramp) are used.

#include <cstdint>

#include "pc/frontends/terminal/terminal_grid.h"

namespace pc {

// The colour of a fixed entry, 16 to 255 (smaller indices answer black).
Rgb8 xterm256_colour(uint8_t index);

// The fixed entry (16 to 255) nearest to `colour` by the sum of squared component differences.
uint8_t nearest_xterm256(Rgb8 colour);

}  // namespace pc
