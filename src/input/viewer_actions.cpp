#include "input/viewer_actions.h"

#include <cctype>
#include <cstdio>

#include "client/farewell.h"
#include "client/session.h"
#include "input/clipboard.h"
#include "input/key_events.h"
#include "input/key_translation.h"
#include "input/mouse.h"
#include "rfb/client_messages.h"
#include "rfb/view.h"
#include "transport/transport.h"

namespace input {

namespace {

// Scan codes of the keys that move the view.
constexpr uint8_t plain_scan(bios::NamedKey key) { return bios::codes_of(key).plain.scan; }
constexpr uint8_t ctrl_scan(bios::NamedKey key) { return bios::codes_of(key).ctrl.scan; }
using key = bios::NamedKey;
constexpr uint8_t scan_home = plain_scan(key::home), scan_up = plain_scan(key::up),
                  scan_page_up = plain_scan(key::page_up), scan_left = plain_scan(key::left),
                  scan_right = plain_scan(key::right), scan_down = plain_scan(key::down),
                  scan_page_down = plain_scan(key::page_down);
constexpr uint8_t scan_ctrl_left = ctrl_scan(key::left), scan_ctrl_right = ctrl_scan(key::right),
                  scan_ctrl_up = ctrl_scan(key::up), scan_ctrl_down = ctrl_scan(key::down);
constexpr uint32_t keysym_delete = 0xFFFF;

// The move of the view a key asks for, in screen cells; false for a key that moves nothing.
bool view_move_of(client::session& session, uint8_t scan, int32_t& columns, int32_t& rows) {
    const int32_t eighth_across = rfb::screen_columns(session) / 8, eighth_down = rfb::screen_rows(session) / 8;
    const int32_t across = rfb::screen_columns(session), down = rfb::screen_rows(session);
    columns = rows = 0;
    switch (scan) {
        case scan_left: columns = -eighth_across; return true;
        case scan_right: columns = eighth_across; return true;
        case scan_up: rows = -eighth_down; return true;
        case scan_down: rows = eighth_down; return true;
        case scan_ctrl_left: columns = -across; return true;
        case scan_ctrl_right: columns = across; return true;
        case scan_ctrl_up: case scan_page_up: rows = -down; return true;
        case scan_ctrl_down: case scan_page_down: rows = down; return true;
        default: return false;
    }
}

// The desktop pixel under the pointer, or the middle of what the view shows when there is none.
rfb::desktop_point pointer_or_middle(client::session& session) {
    if (session.mouse_present != 0 && session.input.mouse.track.started) return pointer_on_desktop(session);
    return rfb::desktop_under(session, {rfb::screen_columns(session) / 2, rfb::screen_rows(session) / 2});
}

// One write, so that no end of the run leaves Ctrl and Alt held on the server.
void send_ctrl_alt_del(client::session& session) {
    send_among_held_modifiers(session, key_taps({keysym_left_control, keysym_left_alt, keysym_delete}));
}

bool exists(const std::string& name) { return platform::file_exists(name); }

void write_snapshot() {
    const byte_string name = snapshot_file_name(platform::local_date_time(), exists);
    std::string error;
    if (!platform::write_screen_png(name, error)) {
        platform::tell_user("Cannot write the snapshot " + name + ": " + error + ".");
        platform::beep();
        return;
    }
    platform::beep();
    platform::tell_user("Snapshot written to " + name + ".");
}

void send_local_clipboard(client::session& session) {
    const std::optional<byte_string> text = platform::read_clipboard();
    if (!text) {
        platform::beep();  // a clipboard that cannot be read (a terminal's)
        return;
    }
    send_client_cut_text(session, *text);
}

// A terminal or no display has no full screen: the beep says the key did nothing, as for any
// key that is no action here.
void toggle_full_screen() {
    if (!platform::toggle_full_screen()) platform::beep();
}

}  // namespace

// The remainders keep each field to its width, so the stem is 7 + 8 + 1 + 6 = 22 characters and
// fits the buffer. The loop ends only when `taken` says no: with the plain name and "-2" both
// taken, the result ends in "-3.png".
byte_string snapshot_file_name(const platform::date_time& when, bool (*taken)(const std::string& name)) {
    char stem[64];
    std::snprintf(stem, sizeof stem, "tavrel-%04d%02d%02d-%02d%02d%02d", when.year % 10000, when.month % 100,
                  when.day % 100, when.hour % 100, when.minute % 100, when.second % 100);
    byte_string name = byte_string(stem) + ".png";
    for (int suffix = 2; taken(name); ++suffix) name = byte_string(stem) + "-" + std::to_string(suffix) + ".png";
    return name;
}

void do_viewer_action(client::session& session, key_code key, modifier_set held) {
    if (key.is_extended()) {
        const uint8_t scan = key.scan;
        int32_t columns = 0, rows = 0;
        if (view_move_of(session, scan, columns, rows)) {
            if (!rfb::pan_view(session, columns, rows)) platform::beep();  // at the edge already
            return;
        }
        if (scan == scan_home) {
            rfb::return_to_start(session);
            return;
        }
        if (scan == scan_f8) {
            send_key_for_server(session, translate_key(key), held);
            return;
        }
    } else {
        switch (std::tolower(key.character)) {
            case 's': rfb::toggle_overview(session, pointer_or_middle(session)); return;
            case 'c': send_ctrl_alt_del(session); return;
            case 'r': rfb::refresh_view(session); return;
            case 'p': write_snapshot(); return;
            case 'v': send_local_clipboard(session); return;
            case 'f': toggle_full_screen(); return;
            case 'q': client::farewell(session);
            default: break;
        }
    }
    platform::beep();
}

}  // namespace input
