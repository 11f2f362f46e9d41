#include "client/session_title.h"

#include <string_view>

#include "client/program_state.h"
#include "client/session.h"
#include "rfb/cut_text.h"

namespace client {

namespace {

constexpr const char* viewer_keys_note = " - F8: viewer keys";

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte begins, or 0 for a byte that begins none.
size_t sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

// Whether the bytes are well-formed UTF-8 (no stray continuation, no overlong form, no
// surrogate, nothing above U+10FFFF).
bool is_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t length = sequence_length(lead);
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if (!is_continuation(static_cast<uint8_t>(text[i + k]))) return false;
        }
        const auto second = static_cast<uint8_t>(length > 1 ? text[i + 1] : 0);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return false;
        }
        i += length;
    }
    return true;
}

byte_string as_utf8(const byte_string& text) { return is_utf8(text) ? text : rfb::latin1_to_utf8(text); }

// At most longest_desktop_name characters, cut between two of them.
byte_string bounded_name(const byte_string& utf8) {
    size_t characters = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (is_continuation(static_cast<uint8_t>(utf8[i]))) continue;
        if (characters++ == longest_desktop_name) return utf8.substr(0, i) + "...";
    }
    return utf8;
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
