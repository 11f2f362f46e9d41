#include "rfb/update_requests.h"

#include "rfb/client_messages.h"
#include "rfb/session.h"
#include "rfb/view.h"
#include "transport/transport.h"

namespace rfb {

void request_area(session& session, const desktop_area& area, bool incremental) {
    if (area.empty()) return;  // a desktop of nothing has nothing to ask for
    transport::tcp_write(session.handle,
                         framebuffer_update_request_message(
                             incremental, static_cast<uint16_t>(area.x), static_cast<uint16_t>(area.y),
                             static_cast<uint16_t>(area.width), static_cast<uint16_t>(area.height)));
}

void request_full_update(session& session) { request_area(session, requested_area(session), false); }

void request_incremental_update(session& session) { request_area(session, requested_area(session), true); }

}  // namespace rfb
