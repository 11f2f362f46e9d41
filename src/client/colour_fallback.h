#pragma once
// Servers without colour maps (wayvnc, embedded and hypervisor consoles) drop the connection as
// soon as a client asks for colour-mapped pixels, before sending anything. Tavrel then tries once
// more, on a new connection to the same address, in 8-bit true colour.

#include <optional>

#include "rfb/display_mode.h"

namespace client {

struct program_state;
struct session;

// Thrown from where the lost connection is seen (the mode menu, the input poll); run_program
// catches it and reconnects. `chosen_mode` is the display mode picked, or none while the menu
// waited.
struct colour_map_refused {
    rfb::display_mode chosen_mode = rfb::display_mode::none;
};

// Whether a connection that is gone may be a refusal of colour-mapped pixels: they were asked for
// (never on the retry, which asks for true colour), and nothing has come from the server since.
bool may_be_colour_map_refusal(const session& session);

// When the connection is gone (state 0 or 7) and may_be_colour_map_refusal(): throws
// colour_map_refused with `chosen_mode`. Otherwise does nothing.
void check_for_colour_map_refusal(session& session, rfb::display_mode chosen_mode);

// Back to an 80x25 text screen when a mode had been chosen; "Server refused 8-bit colour-mapped
// pixels; trying 8-bit true colour."; the old connection closed, a new session on a new connection
// to the same address, and the opening again in the version that worked, with the password held
// from the first (not asked again).
void reconnect_in_true_colour(program_state& program, std::optional<session>& live, rfb::display_mode chosen_mode);

}  // namespace client
