/*
 * Looks up a mode's row in display_modes and applies a row to the screen and to control.
 */
#include "client/display_modes.h"

#include "platform/platform.h"

namespace client {

// Mode 0, meaning none chosen yet, has no row and gives nullptr.
const display_mode_info* find_display_mode(int16_t mode) {
    for (const display_mode_info& info : display_modes) {
        if (info.mode == mode) return &info;
    }
    return nullptr;
}

void set_up_display(const display_mode_info& mode) {
    platform::set_screen_mode(mode.screen_mode);
    if (mode.text_rows != 0) platform::set_text_size(80, mode.text_rows);
    control.screen_width = mode.width;
    control.screen_height = mode.height;
    control.display_mode = mode.mode;
}

}  // namespace client
