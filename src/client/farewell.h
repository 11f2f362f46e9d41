#pragma once
// The program's normal way out once the session runs: close the connection, restore an 80x25
// text screen, print the farewell text and end.

#include "platform/platform.h"

namespace client {

struct session;

// Asked for: Alt+F10, or the command line's work done.
[[noreturn]] void farewell(session& session);
// The same when the server has closed the connection: exit status 0, but an end the user did not
// ask for.
[[noreturn]] void farewell_server_gone(session& session);
// The same, after a protocol error the session cannot get past: the farewell text, then `reason`
// on a line of its own, and exit status 1.
[[noreturn]] void farewell_after_error(session& session, const byte_string& reason);

}  // namespace client
