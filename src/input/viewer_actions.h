#pragma once
// The viewer's own key, F8, as in other VNC viewers: F8 and then one key does something for the
// viewer, and neither key goes to the server.
//
//   arrows             move the view by an eighth of the screen
//   Ctrl+arrows        by a whole screen (PgUp and PgDn too, up and down)
//   Home               back to the start position
//   s                  the scaled overview of the whole desktop, or back to 1:1 where the pointer is
//   c                  Ctrl+Alt+Del for the server
//   r                  the whole view asked for again
//   p                  a snapshot of the screen, tavrel-YYYYMMDD-HHMMSS.png in the current folder
//   v                  the local clipboard sent to the server
//   f                  full screen on or off, in a window (a beep elsewhere)
//   q                  the end of the session, as Alt+F10
//   F8                 F8 itself for the server
//   Escape, any other  nothing, and a short beep

#include "input/modifier_keys.h"
#include "platform/platform.h"

namespace client {
struct session;
}

namespace input {

struct viewer_key_state {
    bool awaiting_action = false;  // F8 was pressed: the next key is an action
};

// The key that came after F8, with the modifiers it was typed with.
void do_viewer_action(client::session& session, key_code key, modifier_set held);

// "tavrel-YYYYMMDD-HHMMSS.png" for that time, or with "-2", "-3", ... before ".png" when that name
// is taken (`taken` says whether a name exists).
byte_string snapshot_file_name(const platform::date_time& when, bool (*taken)(const std::string& name));

}  // namespace input
