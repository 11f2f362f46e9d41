#include "client/colour_fallback.h"

#include "client/handshake.h"
#include "client/password.h"
#include "client/program_state.h"
#include "client/server_connection.h"
#include "client/session.h"
#include "platform/platform.h"
#include "transport/transport.h"

namespace client {

bool may_be_colour_map_refusal(const session& session) {
    return session.colour_map_asked && !session.server_message_seen && session.receive_buffer.empty();
}

void check_for_colour_map_refusal(session& session, rfb::display_mode chosen_mode) {
    if (!may_be_colour_map_refusal(session)) return;
    const int state = transport::tcp_state(session.handle);
    if (state == transport::state_gone || state == transport::state_peer_closed) {
        throw colour_map_refused{chosen_mode};
    }
}

void reconnect_in_true_colour(program_state& program, std::optional<session>& live, rfb::display_mode chosen_mode) {
    program.tried_true_colour = true;
    program.ask_true_colour = true;
    if (chosen_mode != rfb::display_mode::none) {
        platform::set_screen_mode(platform::screen_mode_text);
        platform::set_text_size(80, 25);
        platform::set_colour(7, 0);
        platform::clear_screen();
    }
    platform::print_line("Server refused 8-bit colour-mapped pixels; trying 8-bit true colour.");
    const rfb::protocol_version spoken = live->protocol;
    transport::tcp_close(live->handle);
    live.reset();
    // The new connection is a new session: its server has nothing pressed and no pointer yet.
    live.emplace(open_again(program));
    run_handshake(program, *live, spoken);
    // The password served this one reconnect: nothing more may ask for it.
    forget_password(program);
}

}  // namespace client
