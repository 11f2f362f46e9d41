#pragma once
// The program-wide state of client control: the connection, and the display settings written
// once by the settings stage and read everywhere after.

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "rfb/protocol.h"
#include "rfb/protocol_version.h"

namespace client {

struct control_state {
    uint16_t connection_handle = 0;  // from the open; the program's one connection
    byte_string server_name;         // the host as the user gave it, for what is said about it
    byte_string server_address;      // the numeric address the connection reached: a reopen's
    int16_t server_port = 0;         // the port's 16-bit pattern
    rfb::protocol_version protocol = rfb::rfb_3_3;  // the version the opening spoke
    bool ask_true_colour = false;     // the pixel format to ask for: true colour, or a colour map
    bool colour_map_asked = false;    // SetPixelFormat asked for colour-mapped pixels
    bool tried_true_colour = false;   // the one reconnect in true colour has been made
    bool server_message_seen = false; // the session has received a server message
    int mouse_present = 0;           // 1 when the mouse driver answered the reset
    int16_t display_mode = 0;        // 1 (320x200x256), 17 (640x480x16) or -1 (80x50 text)
    bool true_colour = false;        // pixels are BGR233 true colour, not colour-map indices
    // The encodings SetEncodings asked for: the only ones a rectangle may come in.
    std::vector<int32_t> encodings{rfb::encoding_raw};
    uint16_t desktop_width = 0;      // the server's framebuffer, from ServerInit (or a resize)
    uint16_t desktop_height = 0;
    int16_t screen_width = 0;
    int16_t screen_height = 0;
    // A server pixel (X, Y) is drawn at column X - view_offset_x, row Y + view_offset_y. Wider than
    // 16 bits: a view panned over a desktop of up to 65535 pixels lies past 32767.
    int32_t view_offset_x = 0;
    int32_t view_offset_y = 0;
    // Server bytes the start-up received beyond the messages it read (they begin the main loop's
    // receive buffer).
    byte_string carried_over;
};
inline control_state control;

inline constexpr int16_t mode_vga256 = 1;
inline constexpr int16_t mode_vga16 = 17;
inline constexpr int16_t mode_text = -1;

}  // namespace client
