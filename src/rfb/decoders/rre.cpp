// RRE: a count of subrectangles (32 bits) and the background pixel, then each subrectangle as its
// pixel, x, y, width and height (16 bits each, from the rectangle's corner): 9 bytes. The
// background is filled at once and each subrectangle as soon as its 9 bytes are here, so a stated
// count, however large, costs nothing until its subrectangles come.

#include <string>

#include "rfb/decoders/decoders.h"
#include "rfb/protocol_error.h"
#include "rfb/receive_buffer.h"
#include "rfb/screen_sink.h"
#include "rfb/session.h"

namespace rfb {
namespace {

constexpr size_t header_size = 5;
constexpr size_t subrectangle_size = 9;

}  // namespace

bool decode_rre(session& session, const rectangle& area) {
    receive_queue& buffer = session.receive_buffer;
    if (!wait_for_bytes(session, header_size)) return false;
    const uint32_t count = field32(session, 0);
    const uint8_t background = buffer.at(4);
    buffer.remove_front(header_size);
    fill_rectangle(session, area.x, area.y, area.width, area.height, background);
    for (uint32_t n = 0; n < count; ++n) {
        if (!wait_for_bytes(session, subrectangle_size)) return false;
        const uint8_t pixel = buffer.at(0);
        const uint32_t x = field16(session, 1);
        const uint32_t y = field16(session, 3);
        const uint32_t width = field16(session, 5);
        const uint32_t height = field16(session, 7);
        if (x + width > area.width || y + height > area.height) {
            // Drawing it would paint over pixels of other rectangles the server did not mean.
            throw protocol_error("The server sent an RRE subrectangle that reaches past its rectangle.");
        }
        buffer.remove_front(subrectangle_size);
        fill_rectangle_over(session, area.x + static_cast<int32_t>(x), area.y + static_cast<int32_t>(y),
                            static_cast<int32_t>(width), static_cast<int32_t>(height), pixel, background);
    }
    return true;
}

}  // namespace rfb
