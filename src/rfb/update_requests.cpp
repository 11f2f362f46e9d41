#include "rfb/update_requests.h"

#include "client/client_state.h"
#include "rfb/client_messages.h"
#include "rfb/view.h"
#include "transport/transport.h"

namespace rfb {

namespace {

// The area the view asks for: at the start the screen's size from column 1, row 1 (not 0: the
// drawing places server pixel (X, Y) by the view offsets), later what the view shows.
void send_request(bool incremental) {
    const desktop_area area = requested_area();
    if (area.empty()) return;  // a desktop of nothing has nothing to ask for
    transport::tcp_write(client::control.connection_handle,
                         framebuffer_update_request_message(
                             incremental, static_cast<uint16_t>(area.x), static_cast<uint16_t>(area.y),
                             static_cast<uint16_t>(area.width), static_cast<uint16_t>(area.height)));
}

}  // namespace

void request_full_update() { send_request(false); }

void request_incremental_update() { send_request(true); }

void request_area_update(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    transport::tcp_write(client::control.connection_handle,
                         framebuffer_update_request_message(false, x, y, width, height));
}

}  // namespace rfb
