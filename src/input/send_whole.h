#pragma once
// Input reaches the server whole: a key among its modifiers, a mouse step's clicks, Ctrl+Alt+Del
// are each one driver write. Every driver call runs the machine's service step, which may end the
// run (a closed window, a signal); one write is one call, so the run can end only between two
// whole sends, never leaving half of one (a key's press without its release) on the server.

#include "platform/platform.h"

namespace client {
struct session;
}

namespace input {

// One write of the messages on the session's connection; nothing for none. At most the
// transport's area (4096 bytes) in one: no send of input comes near it.
void send_whole(client::session& session, const byte_string& messages);

// For every way out, while the connection is still open: one write that lets go of every modifier
// key and mouse button the server was told is down, so that nothing stays held there.
void release_held_input(client::session& session);

}  // namespace input
