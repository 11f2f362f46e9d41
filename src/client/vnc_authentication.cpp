#include "client/vnc_authentication.h"

#include <span>

#include "client/handshake_reads.h"
#include "client/password.h"
#include "client/program_state.h"
#include "client/security_result.h"
#include "client/session.h"
#include "rfb/vnc_auth.h"
#include "transport/transport.h"

namespace client {

namespace {

constexpr int16_t challenge_wait_seconds = 10;

// The fixed-size answer of a wait: all of it, or the start-up ends as a silent server's does.
void await(session& session, byte_string& handshake, size_t wanted, int16_t seconds) {
    if (gather_watching_keys(session, handshake, wanted, seconds) != wait_outcome::complete) {
        give_up(session, exit_failure);
    }
}

}  // namespace

void authenticate_with_password(program_state& program, session& session, byte_string& handshake,
                                bool failure_has_reason) {
    secret_bytes password = take_password(program, session);
    await(session, handshake, rfb::vnc_auth_challenge_size, challenge_wait_seconds);
    const auto challenge = std::span<const uint8_t, rfb::vnc_auth_challenge_size>(
        reinterpret_cast<const uint8_t*>(handshake.data()), rfb::vnc_auth_challenge_size);
    const rfb::vnc_auth_block response = rfb::vnc_auth_response(password, challenge);
    // A server that refuses colour-mapped pixels is asked again at once, with this password.
    if (!program.ask_true_colour && !program.tried_true_colour) {
        hold_password_for_reconnect(program, std::move(password));
    } else {
        password.wipe();
    }
    handshake.erase(0, rfb::vnc_auth_challenge_size);
    transport::tcp_write(session.handle,
                         byte_string(reinterpret_cast<const char*>(response.data()), response.size()));

    await_security_result(session, handshake, failure_has_reason);
    platform::print_line("Password accepted.");
}

}  // namespace client
