#pragma once
// FramebufferUpdate (server message 0): the message's framing. Each rectangle goes to the decoder
// of its encoding, which draws it as its bytes arrive.

namespace rfb {

struct session;

// On entry the receive buffer's first byte is 0. Reads on while bytes are missing, consumes exactly
// the message's bytes, draws it, and sends one incremental update request. When the connection
// leaves state 4 inside the message, the decoding stops there: the rest of the buffer is dropped
// and no request is sent. A rectangle in an encoding the settings stage did not ask for, or data
// that breaks its encoding's rules, throws protocol_error with the reason. True when the whole
// message was drawn.
bool handle_framebuffer_update(session& session);

}  // namespace rfb
