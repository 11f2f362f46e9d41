/*
 * Sends input as single transport writes, and builds the write that releases held keys and buttons
 * from the session's own record of them.
 */
#include "input/send_whole.h"

#include <cassert>

#include "client/session.h"
#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "transport/transport.h"

namespace input {

void send_whole(client::session& session, const byte_string& messages) {
    if (messages.empty()) return;
    assert(messages.size() <= transport::area_size && "one write holds the whole send");
    transport::tcp_write(session.handle, messages);
}

void release_held_input(client::session& session) {
    send_whole(session, modifier_releases(session.input.modifiers.sent) + button_releases(session));
    // Cleared only after the write, because the releases are worked out from this record.
    session.input.modifiers.sent = modifier_key::none;
    forget_buttons_down(session);
}

}  // namespace input
