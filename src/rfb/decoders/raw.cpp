// Raw: width x height pixels of one byte each, rows top to bottom. Whatever part of a row has come
// is drawn at once, and each finished row leaves the receive buffer, so a rectangle never sits in
// memory whole: the buffer holds about one row and one read besides what came before.

#include <cstddef>
#include <string_view>

#include "rfb/decoders/decoders.h"
#include "rfb/decoders/pixel_rows.h"
#include "rfb/receive_buffer.h"
#include "rfb/screen_sink.h"
#include "rfb/session.h"

namespace rfb {
namespace {

// One row: each pixel is drawn as soon as its byte is there, and reads are made only when the
// next byte is missing. False when the connection ended before the row was whole.
bool decode_row(session& session, int32_t x, int32_t y, size_t width) {
    receive_queue& buffer = session.receive_buffer;
    size_t drawn = 0;
    while (drawn < width) {
        if (buffer.size() <= drawn && !wait_for_bytes(session, drawn + 1)) return false;
        const std::string_view arrived = buffer.view().substr(drawn, width - drawn);
        draw_pixel_run(session, x + static_cast<int32_t>(drawn), y, arrived);
        drawn += arrived.size();
    }
    buffer.remove_front(width);
    return true;
}

}  // namespace

bool decode_pixel_rows(session& session, int32_t x, int32_t y, int32_t width, int32_t height) {
    for (int32_t j = 0; j < height; ++j) {
        if (!decode_row(session, x, y + j, static_cast<size_t>(width))) return false;
    }
    return true;
}

bool decode_raw(session& session, const rectangle& area) {
    return decode_pixel_rows(session, area.x, area.y, area.width, area.height);
}

}  // namespace rfb
