#include "client/session_title.h"

#include <string_view>

#include "client/program_state.h"
#include "client/session.h"
#include "common/utf8.h"
#include "rfb/cut_text.h"

namespace client {

namespace {

constexpr const char* viewer_keys_note = " - F8: viewer keys";

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// A name that is not UTF-8 is taken as Latin-1, as RFB's own texts are.
byte_string as_utf8(const byte_string& text) {
    return utf8::is_well_formed(text) ? text : rfb::latin1_to_utf8(text);
}

// At most longest_desktop_name characters, cut between two of them.
byte_string bounded_name(const byte_string& text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<uint8_t>(text[i]))) continue;
        if (characters++ == longest_desktop_name) return text.substr(0, i) + "...";
    }
    return text;
}

}  // namespace

byte_string session_title(const byte_string& desktop_name, const byte_string& host, bool with_note) {
    const byte_string name = bounded_name(as_utf8(desktop_name));
    byte_string title = "Tavrel - ";
    // A desktop without a name is named by its host alone.
    title += name.empty() ? as_utf8(host) : name + " (" + as_utf8(host) + ")";
    if (with_note) title += viewer_keys_note;
    return title;
}

void show_session_title(const program_state& program, session& session) {
    platform::set_title(session_title(session.desktop_name, program.server_name, true));
    session.title_note_since.emplace();
}

void check_session_title(const program_state& program, session& session) {
    if (!session.title_note_since || !session.title_note_since->passed(viewer_keys_note_seconds)) return;
    session.title_note_since.reset();
    platform::set_title(session_title(session.desktop_name, program.server_name, false));
}

}  // namespace client
