#pragma once
// FramebufferUpdate (server message 0): Raw rectangles drawn as their bytes arrive.

namespace rfb {

// On entry the receive buffer's first byte is 0. Consumes exactly the message's bytes, draws it,
// and sends one incremental update request.
void handle_framebuffer_update();
// One read appended to the receive buffer; returns the connection state.
int refill_receive_buffer();

}  // namespace rfb
