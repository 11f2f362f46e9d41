#include "rfb/update_requests.h"

#include "client/client_state.h"
#include "rfb/client_messages.h"
#include "rfb/view.h"
#include "transport/transport.h"

namespace rfb {

void request_area(const desktop_area& area, bool incremental) {
    if (area.empty()) return;  // a desktop of nothing has nothing to ask for
    transport::tcp_write(client::control.connection_handle,
                         framebuffer_update_request_message(
                             incremental, static_cast<uint16_t>(area.x), static_cast<uint16_t>(area.y),
                             static_cast<uint16_t>(area.width), static_cast<uint16_t>(area.height)));
}

// The area the view asks for: at the start the screen's size from column 1, row 1 (not 0: the
// drawing places server pixel (X, Y) by the view offsets), later what the view shows.
void request_full_update() { request_area(requested_area(), false); }

void request_incremental_update() { request_area(requested_area(), true); }

}  // namespace rfb
