#pragma once
// The three display modes, named once: the menu key that picks each, the screen it sets up, and
// the size it gives the update requests and the mouse ranges.

#include <cstdint>

#include "platform/platform.h"
#include "rfb/display_mode.h"

namespace client {

struct session;

struct display_mode_info {
    char menu_key;
    rfb::display_mode mode;
    int screen_mode;    // for set_screen_mode
    int text_rows;      // 0, or the rows set_text_size gives the text screen
    int16_t width;      // screen_width: pixels, or text columns
    int16_t height;     // screen_height: pixels, or text rows
};

inline constexpr display_mode_info display_modes[] = {
    {'1', rfb::display_mode::vga256, platform::screen_mode_320x200x256, 0, 320, 200},
    {'2', rfb::display_mode::vga16, platform::screen_mode_640x480x16, 0, 640, 480},
    {'3', rfb::display_mode::text, platform::screen_mode_text, 50, 80, 50},
};

// The row of a mode value, or nullptr.
const display_mode_info* find_display_mode(rfb::display_mode mode);

// Sets the screen up for the mode (the screen mode first, then the text size where it has one)
// and records the mode and its size in the session.
void set_up_display(session& session, const display_mode_info& mode);

}  // namespace client
