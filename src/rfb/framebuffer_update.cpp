// FramebufferUpdate: every rectangle is taken as Raw, one byte a pixel, and drawn as its bytes
// arrive: whatever part of a row has come is drawn at once (in the graphics modes as one run of
// pixels, in text mode cell by cell). Each finished row leaves the receive buffer at once, so a
// rectangle never sits in memory whole: the buffer holds about one row and one read besides what
// came before.

#include "rfb/framebuffer_update.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/client_state.h"
#include "client/farewell.h"
#include "client/receive_buffer.h"
#include "platform/platform.h"
#include "rfb/message_bytes.h"
#include "rfb/update_requests.h"
#include "transport/transport.h"

namespace rfb {
namespace {

constexpr size_t update_header_size = 4;
constexpr size_t rectangle_header_size = 12;
constexpr int32_t encoding_raw = 0;

// The last text row and column a pixel cell may be drawn in.
constexpr int32_t text_rows = 50;
constexpr int32_t text_columns = 80;
constexpr char solid_block = '\xDB';  // code page 437 byte 219

// A colour-map index on the 16 colours of mode 12h: index / 17 to the nearest whole number (no
// byte falls exactly halfway, so adding half the divisor before the division is exact).
constexpr uint8_t vga16_colour(uint8_t index) { return static_cast<uint8_t>((2 * index + 17) / 34); }

// The same in a form the compiler turns into vector code for a whole row: a multiplication and
// a shift in 16 bits instead of a division.
constexpr uint8_t vga16_colour_fast(uint8_t index) {
    return static_cast<uint8_t>((static_cast<uint16_t>(index) * 15 + 135) >> 8);
}
static_assert([] {
    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<uint8_t>(i);
        if (vga16_colour_fast(index) != vga16_colour(index)) return false;
    }
    return true;
}());
// On the 16 text colours: the integer part of index / 17.
int text_colour(uint8_t index) { return index / 17; }

// vga16_colour_fast of a block of bytes, written out in steps (widen, multiply and add, narrow)
// over a fixed number of bytes so that the compiler makes vector code of it at -O2.
constexpr size_t vga16_block = 16;
void vga16_colours_of_block(const char* bytes, uint8_t* colours) {
    uint16_t wide[vga16_block];
    for (size_t k = 0; k < vga16_block; ++k) wide[k] = static_cast<uint8_t>(bytes[k]);
    for (size_t k = 0; k < vga16_block; ++k) wide[k] = static_cast<uint16_t>(wide[k] * 15 + 135);
    for (size_t k = 0; k < vga16_block; ++k) colours[k] = static_cast<uint8_t>(wide[k] >> 8);
}

// Mode 12h: the colours for a piece of the row at a time, in room that is there already, each
// piece handed over as one run of pixels.
void draw_vga16_pixels(std::string_view pixels, int32_t column, int32_t row) {
    std::array<uint8_t, 1024> colours;
    while (!pixels.empty()) {
        const size_t count = std::min(pixels.size(), colours.size());
        size_t i = 0;
        for (; i + vga16_block <= count; i += vga16_block) {
            vga16_colours_of_block(pixels.data() + i, colours.data() + i);
        }
        for (; i < count; ++i) colours[i] = vga16_colour_fast(static_cast<uint8_t>(pixels[i]));
        platform::plot_row(column, row, colours.data(), count);
        column += static_cast<int32_t>(count);
        pixels.remove_prefix(count);
    }
}

// Draws pixel bytes on one screen row from `first_column` on. All positions are 32-bit: a server
// may place a rectangle anywhere in its 16-bit coordinates, far off our screen. The graphics
// modes hand over runs of pixels (plot_row leaves out points off the screen, as plot does), so a
// pixel costs a copy rather than a call.
void draw_pixels(std::string_view pixels, int32_t first_column, int32_t row) {
    int32_t column = first_column;
    switch (client::control.display_mode) {
        case client::mode_vga256:
            platform::plot_row(column, row, reinterpret_cast<const uint8_t*>(pixels.data()),
                               pixels.size());
            break;
        case client::mode_vga16:
            draw_vga16_pixels(pixels, column, row);
            break;
        case client::mode_text: {
            if (row < 1 || row > text_rows) break;
            static const byte_string block(1, solid_block);
            for (const char p : pixels) {
                if (column >= 1 && column <= text_columns) {
                    platform::locate(row, column);
                    platform::set_colour(text_colour(static_cast<uint8_t>(p)), 0);
                    platform::print_text(block);
                }
                ++column;
            }
            break;
        }
        default:
            break;
    }
}

// One row of a rectangle: each pixel is drawn as soon as its byte is there, and reads are made
// only when the next byte is missing. False when the connection ended before the row was whole.
bool draw_row(int32_t first_column, int32_t row, uint16_t width) {
    client::receive_queue& buffer = client::loop.receive_buffer;
    size_t drawn = 0;
    while (drawn < width) {
        if (buffer.size() <= drawn && !wait_for_bytes(drawn + 1)) return false;
        const std::string_view arrived = buffer.view().substr(drawn, width - drawn);
        draw_pixels(arrived, first_column + static_cast<int32_t>(drawn), row);
        drawn += arrived.size();
    }
    buffer.remove_front(width);
    return true;
}

bool decode_rectangle() {
    client::receive_queue& buffer = client::loop.receive_buffer;
    // One read at the start of every rectangle, also when its header is already here, unless the
    // buffer holds plenty already (and so the whole header).
    int state = transport::state_connected;
    if (buffer.may_read_ahead()) state = refill_receive_buffer();
    if (buffer.size() < rectangle_header_size &&
        (state != transport::state_connected || !wait_for_bytes(rectangle_header_size))) {
        return false;
    }
    const uint16_t x = field16(1);
    const uint16_t y = field16(3);
    const uint16_t width = field16(5);
    const uint16_t height = field16(7);
    const auto encoding = static_cast<int32_t>(field32(9));
    if (encoding != encoding_raw) {
        // Raw is the only encoding we announce; the pixels of any other cannot even be counted,
        // so nothing after this rectangle can be framed.
        client::farewell_after_error("The server sent a rectangle in encoding " +
                                     std::to_string(encoding) + "; only Raw can be shown.");
    }
    buffer.remove_front(rectangle_header_size);

    const int32_t first_column = int32_t{x} - client::control.view_offset_x;
    const int32_t first_row = int32_t{y} + client::control.view_offset_y;
    for (int32_t j = 0; j < height; ++j) {
        if (!draw_row(first_column, first_row + j, width)) return false;
    }
    return true;
}

// False when the connection ended inside the message.
bool decode_update() {
    client::receive_queue& buffer = client::loop.receive_buffer;
    if (!wait_for_bytes(update_header_size)) return false;
    const uint16_t rectangles = field16(3);
    buffer.remove_front(update_header_size);
    for (uint32_t n = 0; n < rectangles; ++n) {
        if (!decode_rectangle()) return false;
    }
    return true;
}

}  // namespace

void handle_framebuffer_update() {
    if (!decode_update()) {
        // The connection is gone in the middle of the message: nothing more is drawn and nothing
        // is asked for; the next input poll sees the state and says farewell.
        abandon_message();
        return;
    }
    request_incremental_update();
}

int refill_receive_buffer() {
    const uint16_t handle = client::control.connection_handle;
    client::loop.receive_buffer.append(transport::tcp_read(handle));
    return transport::tcp_state(handle);
}

}  // namespace rfb
