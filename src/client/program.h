#pragma once
// The program itself: everything from the driver check to the farewell. Ends only by throwing
// end_of_run (through end_program), whose status main turns into the exit status.

#include <functional>

#include "client/options.h"

namespace client {

// `command_line` is what parse_options read; the frontend choice in it is main's, already made.
struct session;
// Told of each session as it begins, and with nullptr as it ends (tests look at the session
// through it, on the program's own thread).
using session_watch = std::function<void(const session*)>;

[[noreturn]] void run_program(const options& command_line, const session_watch& watch = {});

}  // namespace client
