#pragma once
// ServerCutText (server message 3): the server's clipboard text, which this client has no use for.

namespace rfb {

// On entry the receive buffer's first byte is 3. Consumes exactly the message's bytes: the 8-byte
// header and the text its 32-bit length gives. The text is dropped as it arrives and never held
// whole, whatever length the server claims.
void handle_server_cut_text();

}  // namespace rfb
