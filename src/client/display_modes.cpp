/*
 * Finds the table row for a mode value by a linear scan, and applies a row to the emulated screen
 * and to the session.
 */
#include "client/display_modes.h"

#include "client/session.h"
#include "platform/platform.h"

namespace client {

const display_mode_info* find_display_mode(rfb::display_mode mode) {
    for (const display_mode_info& info : display_modes) {
        if (info.mode == mode) return &info;
    }
    return nullptr;
}

void set_up_display(session& session, const display_mode_info& mode) {
    platform::set_screen_mode(mode.screen_mode);
    // Zero rows marks a graphics mode, which keeps its own size; row '3' gives 80x50.
    if (mode.text_rows != 0) platform::set_text_size(80, mode.text_rows);
    session.screen_width = mode.width;
    session.screen_height = mode.height;
    session.mode = mode.mode;
}

}  // namespace client
