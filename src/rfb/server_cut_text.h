#pragma once
// ServerCutText (server message 3): the server's clipboard text, offered to the local clipboard.

namespace rfb {

struct session;

// On entry the receive buffer's first byte is 3. Consumes exactly the message's bytes: the 8-byte
// header and the text its 32-bit length gives, read as it arrives. A text of up to 1 MiB is
// offered to the local clipboard in UTF-8 (unless it is the one offered last); a longer one is
// read and dropped, never held whole.
void handle_server_cut_text(session& session);

}  // namespace rfb
