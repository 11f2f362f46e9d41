#include "input/clipboard.h"

#include <algorithm>

#include "client/session.h"
#include "rfb/client_messages.h"
#include "rfb/cut_text.h"
#include "transport/transport.h"

namespace input {
namespace {

// RFB ends lines with LF alone; a terminal's paste ends them with CR (as the Enter key types).
byte_string with_lf_line_ends(const byte_string& text) {
    byte_string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

}  // namespace

void send_client_cut_text(client::session& session, const byte_string& utf8) {
    byte_string latin1 = rfb::utf8_to_latin1(with_lf_line_ends(utf8));
    if (latin1.size() > rfb::longest_cut_text) latin1.resize(rfb::longest_cut_text);
    const byte_string message = rfb::client_cut_text_message(latin1);
    // The driver's write area takes 4096 bytes a call: a long text goes in pieces of the one stream.
    for (size_t at = 0; at < message.size(); at += transport::area_size) {
        transport::tcp_write(session.handle, message.substr(at, transport::area_size));
    }
}

}  // namespace input
