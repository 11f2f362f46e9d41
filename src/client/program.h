#pragma once
// The program itself: everything from the driver check to the farewell. Ends only by throwing
// end_of_run (through end_program), whose status main turns into the exit status.

#include "client/options.h"

namespace client {

// `command_line` is what parse_options read; the frontend choice in it is main's, already made.
[[noreturn]] void run_program(const options& command_line);

}  // namespace client
