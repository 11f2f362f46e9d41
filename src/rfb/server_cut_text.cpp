#include "rfb/server_cut_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "rfb/cut_text.h"
#include "rfb/protocol.h"
#include "rfb/receive_buffer.h"
#include "rfb/session.h"

namespace rfb {
namespace {

// False when the connection ended inside the message. The text is kept in `text` when it is short
// enough to be offered.
bool read_cut_text(session& session, byte_string& text, bool& kept) {
    receive_queue& buffer = session.receive_buffer;
    if (!wait_for_bytes(session, cut_text_header_size)) return false;
    uint32_t remaining = field32(session, 4);
    buffer.remove_front(cut_text_header_size);
    kept = remaining <= longest_cut_text;
    if (kept) text.reserve(remaining);

    while (remaining > 0) {
        if (!wait_for_bytes(session, 1)) return false;
        const size_t taken = std::min<size_t>(remaining, buffer.size());
        if (kept) text.append(buffer.view().substr(0, taken));
        buffer.remove_front(taken);
        remaining -= static_cast<uint32_t>(taken);
    }
    return true;
}

}  // namespace

void handle_server_cut_text(session& session) {
    byte_string text;
    bool kept = false;
    if (!read_cut_text(session, text, kept)) {
        abandon_message(session);
        return;
    }
    if (!kept) return;
    byte_string utf8 = latin1_to_utf8(text);
    // Servers send the same text again (x11vnc at every poll of a selection it owns): the local
    // clipboard is written only when it changes.
    if (utf8 == session.last_cut_text) return;
    platform::offer_clipboard(utf8);
    session.last_cut_text = std::move(utf8);
}

}  // namespace rfb
