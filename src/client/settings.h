#pragma once
// The second stage: pixel format and encodings, the mouse check, the display-mode menu (answered
// by --mode when the command line has it, as if its key had been pressed), the screen set-up, the
// first update requests. Returns ready for the main loop, or ends the program.

#include "rfb/display_mode.h"

namespace client {

struct program_state;
struct session;

// `chosen_mode`, when not none, is taken as the menu's answer (the menu is still shown): the mode
// of a session that is being opened again.
void choose_settings(program_state& program, session& session,
                     rfb::display_mode chosen_mode = rfb::display_mode::none);

}  // namespace client
