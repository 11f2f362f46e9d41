/*
 * Reads the server's description of its desktop, stores the size in the shared control state and
 * prints a report. The fixed part has to be in the buffer whole before any offset is used, and it
 * also holds the length of the name that is gathered next.
 */
#include "client/server_init.h"

#include "client/client_state.h"
#include "client/handshake_reads.h"
#include "rfb/big_endian.h"
#include "rfb/protocol.h"

namespace client {

namespace {

using namespace platform;

constexpr int16_t server_init_wait_seconds = 10;
constexpr int16_t name_wait_seconds = 5;

// Offsets in ServerInit.
constexpr size_t width_offset = 0;
constexpr size_t height_offset = 2;
// The pixel format starts at byte 4 with its bits per pixel; the depth is the byte after.
constexpr size_t depth_offset = 5;
constexpr size_t name_length_offset = 20;

}  // namespace

void read_server_init(byte_string& handshake) {
    if (!gather(handshake, rfb::server_init_size, server_init_wait_seconds)) give_up(exit_failure);
    const uint16_t width = rfb::read_big_endian_16(handshake, width_offset);
    const uint16_t height = rfb::read_big_endian_16(handshake, height_offset);
    const auto depth = static_cast<uint8_t>(handshake[depth_offset]);
    control.desktop_width = width;
    control.desktop_height = height;
    const uint32_t name_length = rfb::read_big_endian_32(handshake, name_length_offset);
    const byte_string name = take_counted_text(handshake, rfb::server_init_size, name_length,
                                               name_wait_seconds, control.carried_over);

    print_line("Remote desktop information");
    // The height's first character, the leading blank of the formatted number, is dropped so that
    // the size reads as 640x480.
    print_line("Dimensions:" + format_number(width) + "x" + format_number(height).substr(1));
    print_line("Color depth:" + format_number(depth) + " bpp");
    print_line("Server name: \"" + name + "\"");
    print_line("");
}

}  // namespace client
