#pragma once
// Servers without colour maps (wayvnc, embedded and hypervisor consoles) drop the connection as
// soon as a client asks for colour-mapped pixels, before sending anything. Tavrel then tries once
// more, on a new connection to the same address, in 8-bit true colour.

#include <cstdint>

namespace client {

// Thrown from where the lost connection is seen (the mode menu, the input poll); run_program
// catches it and reconnects. `chosen_mode` is the display mode picked, or 0 while the menu waited.
struct colour_map_refused {
    int16_t chosen_mode = 0;
};

// Whether a connection that is gone may be a refusal of colour-mapped pixels: they were asked for,
// nothing has come from the server since, and true colour has not been tried yet.
bool may_be_colour_map_refusal();

// When the connection is gone (state 0 or 7) and may_be_colour_map_refusal(): throws
// colour_map_refused with `chosen_mode`. Otherwise does nothing.
void check_for_colour_map_refusal(int16_t chosen_mode);

// Back to an 80x25 text screen when a mode had been chosen; "Server refused 8-bit colour-mapped
// pixels; trying 8-bit true colour."; a new connection to the same address and the opening again
// in the version that worked, with the password held from the first (not asked again).
void reconnect_in_true_colour(int16_t chosen_mode);

}  // namespace client
