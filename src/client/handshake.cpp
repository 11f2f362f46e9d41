/*
 * Takes an open connection through the version exchange and the security step, then sends
 * ClientInit and reads ServerInit. Bytes that arrive ahead of their step travel on in
 * greeting.rest, which is why the same buffer is handed from step to step. A refusal that can be
 * retried loops back over a reopened connection in the version the server announced.
 */
#include "client/handshake.h"

#include "client/program_state.h"
#include "client/security.h"
#include "client/server_connection.h"
#include "client/server_init.h"
#include "client/session.h"
#include "client/version_exchange.h"
#include "platform/platform.h"
#include "rfb/client_messages.h"
#include "transport/transport.h"

namespace client {

void run_handshake(program_state& program, session& session, rfb::protocol_version first_version) {
    rfb::protocol_version speaking = first_version;
    for (;;) {
        // Declared inside the loop, so bytes left over from a refused connection never reach the
        // next attempt.
        greeting_answered greeting = exchange_versions(session, speaking);
        const security_outcome outcome =
            negotiate_security(program, session, greeting.rest, speaking, greeting.announced);
        if (outcome == security_outcome::accepted) {
            session.protocol = speaking;
            transport::tcp_write(session.handle, rfb::client_init_message(true));
            platform::print_line("");
            read_server_init(session, greeting.rest);
            return;
        }
        // Refused as a 3.3 client by a server that speaks more: once, in what it announced.
        speaking = *rfb::version_after_refusal(*greeting.announced);
        platform::print_line("Server refused RFB 3.3; trying RFB " + std::to_string(speaking.major) + "." +
                             std::to_string(speaking.minor) + ".");
        reopen_server(program, session);
    }
}

}  // namespace client
