// The session loop: one read a pass, at most one server message handled, then the input poll.

#include "client/main_loop.h"

#include <cstdint>
#include <string>

#include "client/farewell.h"
#include "client/password.h"
#include "client/program_state.h"
#include "client/session.h"
#include "client/session_title.h"
#include "client/snapshot.h"
#include "input/poll_input.h"
#include "platform/platform.h"
#include "rfb/colour_map.h"
#include "rfb/framebuffer_update.h"
#include "rfb/protocol.h"
#include "rfb/protocol_error.h"
#include "rfb/server_cut_text.h"
#include "transport/transport.h"

namespace client {
namespace {

// Hands the message at the front of the receive buffer to its handler, which reads the rest of it
// and consumes exactly its bytes.
void dispatch_one_message(program_state& program, session& session) {
    rfb::receive_queue& buffer = session.receive_buffer;
    const uint8_t type = buffer.at(0);
    if (!session.server_message_seen) {
        // The server took the pixel format: a password held for a true-colour reconnect goes.
        session.server_message_seen = true;
        forget_password(program);
    }
    switch (type) {
        case rfb::msg_framebuffer_update:
            if (rfb::handle_framebuffer_update(session)) take_snapshot_after_update(program, session);
            break;
        case rfb::msg_set_colour_map_entries:
            rfb::handle_colour_map_entries(session);
            break;
        case rfb::msg_bell:
            platform::beep();
            buffer.remove_front(1);
            break;
        case rfb::msg_server_cut_text:
            rfb::handle_server_cut_text(session);
            break;
        default:
            // No length is known for a message of another type, so nothing after it could be
            // framed: ending here beats a loop that appends behind it for ever.
            throw rfb::protocol_error("The server sent message type " + std::to_string(type) +
                                      ", which this client does not know.");
    }
}

}  // namespace

void main_loop(program_state& program, session& session) {
    // The settings stage has just sent the full update request.
    start_snapshot_wait(program, session);
    show_session_title(program, session);
    try {
        for (;;) {
            rfb::receive_queue& buffer = session.receive_buffer;
            if (buffer.may_read_ahead()) buffer.append(transport::tcp_read(session.handle));
            // Whatever is at the front is handled, also when this pass's read brought nothing: a
            // message that came whole behind the last one would otherwise wait for unrelated
            // traffic, and the server sends nothing more until it has our next request.
            if (!buffer.empty()) {
                dispatch_one_message(program, session);
            } else if (!platform::key_waiting()) {
                platform::release_time_slice();  // nothing came, nothing to handle, no key: idle
            }
            check_snapshot_wait(session);
            check_session_title(program, session);
            input::poll_input(session);
        }
    } catch (const rfb::protocol_error& broken) {
        // A server that broke the protocol: nothing it sends after can be framed.
        farewell_after_error(session, broken.what());
    }
}

}  // namespace client
