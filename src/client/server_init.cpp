/*
 * Takes the desktop's size and name out of ServerInit, keeps them in the session and prints them.
 * The fixed part has to be whole before a field is read, and its last field tells how long the
 * name after it is.
 */
#include "client/server_init.h"

#include "client/handshake_reads.h"
#include "client/session.h"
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
// The pixel format starts at byte 4 with the bits per pixel; the depth is the byte after it.
constexpr size_t depth_offset = 5;
constexpr size_t name_length_offset = 20;

}  // namespace

void read_server_init(session& session, byte_string& handshake) {
    if (!gather(session, handshake, rfb::server_init_size, server_init_wait_seconds)) give_up(session, exit_failure);
    const uint16_t width = rfb::read_big_endian_16(handshake, width_offset);
    const uint16_t height = rfb::read_big_endian_16(handshake, height_offset);
    const auto depth = static_cast<uint8_t>(handshake[depth_offset]);
    session.desktop_width = width;
    session.desktop_height = height;
    const uint32_t name_length = rfb::read_big_endian_32(handshake, name_length_offset);
    // Server bytes beyond ServerInit begin the main loop's receive buffer.
    byte_string rest;
    const byte_string name =
        take_counted_text(session, handshake, rfb::server_init_size, name_length, name_wait_seconds, rest);
    // Appended rather than assigned, so bytes already in the receive buffer stay ahead of these.
    session.receive_buffer.append(rest);
    session.desktop_name = name;

    print_line("Remote desktop information");
    // substr(1) drops the character format_number puts before the height's digits, so 1024 by 768
    // prints as 1024x768.
    print_line("Dimensions:" + format_number(width) + "x" + format_number(height).substr(1));
    print_line("Color depth:" + format_number(depth) + " bpp");
    print_line("Server name: \"" + name + "\"");
    print_line("");
}

}  // namespace client
