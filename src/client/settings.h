#pragma once
// The second stage: pixel format and encodings, the mouse check, the display-mode menu (answered
// by --mode when the command line has it, as if its key had been pressed), the screen set-up, the
// first update requests. Returns ready for the main loop, or ends the program.

#include "client/options.h"

namespace client {

// `chosen_mode`, when not 0, is taken as the menu's answer (the menu is still shown): the mode of a
// session that is being opened again.
void choose_settings(const options& command_line, int16_t chosen_mode = 0);

}  // namespace client
