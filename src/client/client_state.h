#pragma once
// The program-wide state of client control: the connection, and the display settings written
// once by the settings stage and read everywhere after.

#include <cstdint>

#include "platform/platform.h"

namespace client {

struct control_state {
    uint16_t connection_handle = 0;  // from the open; the program's one connection
    byte_string server_name;         // the host as the user gave it, for what is said about it
    byte_string server_address;      // the numeric address the connection reached: a reopen's
    int16_t server_port = 0;         // the port's 16-bit pattern
    int mouse_present = 0;           // 1 when the mouse driver answered the reset
    int16_t display_mode = 0;        // 1 (320x200x256), 17 (640x480x16) or -1 (80x50 text)
    int16_t screen_width = 0;
    int16_t screen_height = 0;
    int16_t view_offset_x = 0;       // a server pixel (X, Y) is drawn at column X - view_offset_x,
    int16_t view_offset_y = 0;       // row Y + view_offset_y
    // Server bytes the start-up received beyond the messages it read (they begin the main loop's
    // receive buffer).
    byte_string carried_over;
};
inline control_state control;

inline constexpr int16_t mode_vga256 = 1;
inline constexpr int16_t mode_vga16 = 17;
inline constexpr int16_t mode_text = -1;

}  // namespace client
