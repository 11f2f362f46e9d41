/*
 * Recognises a connection lost in answer to a request for colour-mapped pixels and repeats the
 * opening in true colour. The check throws colour_map_refused, and reconnect_in_true_colour sets
 * the flags, restores the text screen, reopens the connection and runs the handshake again.
 */
#include "client/colour_fallback.h"

#include "client/client_state.h"
#include "client/handshake.h"
#include "client/password.h"
#include "client/server_connection.h"
#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "platform/platform.h"
#include "rfb/receive_buffer.h"
#include "transport/transport.h"

namespace client {

bool may_be_colour_map_refusal() {
    // Bytes still unread in the receive buffer count as an answer too, even before a message was
    // seen.
    return control.colour_map_asked && !control.tried_true_colour && !control.server_message_seen &&
           rfb::session.receive_buffer.empty();
}

void check_for_colour_map_refusal(int16_t chosen_mode) {
    if (!may_be_colour_map_refusal()) return;
    const int state = transport::tcp_state(control.connection_handle);
    if (state == transport::state_gone || state == transport::state_peer_closed) {
        throw colour_map_refused{chosen_mode};
    }
}

void reconnect_in_true_colour(int16_t chosen_mode) {
    // Set before the reopening, so losing the new connection too cannot pass
    // may_be_colour_map_refusal and start another retry.
    control.tried_true_colour = true;
    control.ask_true_colour = true;
    if (chosen_mode != 0) {
        platform::set_screen_mode(platform::screen_mode_text);
        platform::set_text_size(80, 25);
        platform::set_colour(7, 0);
        platform::clear_screen();
    }
    platform::print_line("Server refused 8-bit colour-mapped pixels; trying 8-bit true colour.");
    reopen_server();
    // The new connection's server has nothing pressed and no pointer yet.
    input::modifiers.sent = modifier_key::none;
    input::mouse.track = {};
    run_handshake(control.protocol);
    // The password served this one reconnect: nothing more may ask for it.
    forget_password();
}

}  // namespace client
