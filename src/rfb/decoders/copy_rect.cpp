// CopyRect: the rectangle's pixels are those at another place of the desktop, given by its x and y
// (4 bytes). They are copied from what the screen shows; when the source is not all on the screen,
// the screen does not hold those pixels, so the destination is asked for again instead of being
// drawn from something else.

#include "rfb/decoders/decoders.h"
#include "rfb/receive_buffer.h"
#include "rfb/screen_sink.h"
#include "rfb/session.h"
#include "rfb/update_requests.h"

namespace rfb {

bool decode_copy_rect(session& session, const rectangle& area) {
    constexpr size_t source_size = 4;
    if (!wait_for_bytes(session, source_size)) return false;
    const uint16_t from_x = field16(session, 0);
    const uint16_t from_y = field16(session, 2);
    session.receive_buffer.remove_front(source_size);
    if (copy_rectangle(session, from_x, from_y, area.width, area.height, area.x, area.y)) return true;
    if (shows_any_of(session, area.x, area.y, area.width, area.height)) {
        request_area(session, {area.x, area.y, area.width, area.height});
    }
    return true;
}

}  // namespace rfb
