// FramebufferUpdate: the header, then each rectangle's header and its data through the decoder of
// its encoding.

#include "rfb/framebuffer_update.h"

#include <algorithm>
#include <string>

#include "client/client_state.h"
#include "client/farewell.h"
#include "rfb/decoders/decoders.h"
#include "rfb/protocol.h"
#include "rfb/receive_buffer.h"
#include "rfb/screen_sink.h"
#include "rfb/update_requests.h"
#include "transport/transport.h"

namespace rfb {
namespace {

// The rectangle header, once its 12 bytes are here. There is one read at the start of every
// rectangle, also when its header is already here, unless the buffer holds plenty already (and so
// the whole header). False when the connection ended first.
bool read_rectangle_header(rectangle& area) {
    receive_queue& buffer = session.receive_buffer;
    int state = transport::state_connected;
    if (buffer.may_read_ahead()) state = refill_receive_buffer();
    if (buffer.size() < rectangle_header_size &&
        (state != transport::state_connected || !wait_for_bytes(rectangle_header_size))) {
        return false;
    }
    area.x = field16(0);
    area.y = field16(2);
    area.width = field16(4);
    area.height = field16(6);
    area.encoding = static_cast<int32_t>(field32(8));
    return true;
}

// Only what the settings stage asked for may come.
bool was_asked_for(int32_t encoding) {
    return std::ranges::find(client::control.encodings, encoding) != client::control.encodings.end();
}

bool decode_rectangle() {
    rectangle area;
    if (!read_rectangle_header(area)) return false;
    const decoder* decoder = find_decoder(area.encoding);
    if (!decoder || !was_asked_for(area.encoding)) {
        // The data of an encoding not announced may not even be countable, so nothing after this
        // rectangle could be framed.
        client::farewell_after_error("The server sent a rectangle in encoding " +
                                     std::to_string(area.encoding) + ", which was not asked for.");
    }
    session.receive_buffer.remove_front(rectangle_header_size);
    begin_rectangle();
    return decoder->decode(area);
}

// False when the connection ended inside the message.
bool decode_update() {
    if (!wait_for_bytes(framebuffer_update_header_size)) return false;
    const uint16_t rectangles = field16(2);
    session.receive_buffer.remove_front(framebuffer_update_header_size);
    for (uint32_t n = 0; n < rectangles; ++n) {
        if (!decode_rectangle()) return false;
    }
    return true;
}

}  // namespace

bool handle_framebuffer_update() {
    if (!decode_update()) {
        // The connection is gone in the middle of the message: nothing more is drawn and nothing
        // is asked for; the next input poll sees the state and says farewell.
        abandon_message();
        return false;
    }
    request_incremental_update();
    return true;
}

}  // namespace rfb
