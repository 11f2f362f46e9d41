// FramebufferUpdate: the header, then each rectangle's header and its data through the decoder of
// its encoding.

#include "rfb/framebuffer_update.h"

#include <algorithm>
#include <string>

#include "rfb/decoders/decoders.h"
#include "rfb/protocol.h"
#include "rfb/protocol_error.h"
#include "rfb/receive_buffer.h"
#include "rfb/screen_sink.h"
#include "rfb/session.h"
#include "rfb/update_requests.h"
#include "transport/transport.h"

namespace rfb {
namespace {

// The rectangle header, once its 12 bytes are here. There is one read at the start of every
// rectangle, also when its header is already here, unless the buffer holds plenty already (and so
// the whole header). False when the connection ended first.
bool read_rectangle_header(session& session, rectangle& area) {
    receive_queue& buffer = session.receive_buffer;
    int state = transport::state_connected;
    if (buffer.may_read_ahead()) state = refill_receive_buffer(session);
    if (buffer.size() < rectangle_header_size &&
        (state != transport::state_connected || !wait_for_bytes(session, rectangle_header_size))) {
        return false;
    }
    area.x = field16(session, 0);
    area.y = field16(session, 2);
    area.width = field16(session, 4);
    area.height = field16(session, 6);
    area.encoding = static_cast<int32_t>(field32(session, 8));
    return true;
}

// Only what the settings stage asked for may come.
bool was_asked_for(const session& session, int32_t encoding) {
    return std::ranges::find(session.encodings, encoding) != session.encodings.end();
}

bool decode_rectangle(session& session) {
    rectangle area;
    if (!read_rectangle_header(session, area)) return false;
    const decoder* decoder = find_decoder(area.encoding);
    if (!decoder || !was_asked_for(session, area.encoding)) {
        // The data of an encoding not announced may not even be countable, so nothing after this
        // rectangle could be framed.
        throw protocol_error("The server sent a rectangle in encoding " + std::to_string(area.encoding) +
                             ", which was not asked for.");
    }
    session.receive_buffer.remove_front(rectangle_header_size);
    begin_rectangle(session);
    return decoder->decode(session, area);
}

// False when the connection ended inside the message.
bool decode_update(session& session) {
    if (!wait_for_bytes(session, framebuffer_update_header_size)) return false;
    const uint16_t rectangles = field16(session, 2);
    session.receive_buffer.remove_front(framebuffer_update_header_size);
    for (uint32_t n = 0; n < rectangles; ++n) {
        if (!decode_rectangle(session)) return false;
    }
    return true;
}

}  // namespace

bool handle_framebuffer_update(session& session) {
    if (!decode_update(session)) {
        // The connection is gone in the middle of the message: nothing more is drawn and nothing
        // is asked for; the next input poll sees the state and says farewell.
        abandon_message(session);
        return false;
    }
    request_incremental_update(session);
    return true;
}

}  // namespace rfb
