#pragma once
// Local clipboard text to the server: ClientCutText.

#include "platform/platform.h"

namespace client {
struct session;
}

namespace input {

// Sends `utf8` as ClientCutText: in Latin-1 (characters it lacks become '?'), lines ended by LF
// alone (a CR LF or a lone CR becomes LF), at most 1 MiB of it.
void send_client_cut_text(client::session& session, const byte_string& utf8);

}  // namespace input
