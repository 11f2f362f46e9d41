#pragma once
// One decoder per encoding, found by the encoding's number or by the name the command line gives
// it. A new encoding is one new file here and one row in the table (decoders.cpp).

#include <cstdint>
#include <span>
#include <string_view>

#include "rfb/rectangle.h"

namespace rfb {

struct session;

// A decoder is called with the rectangle's header consumed and its data at the front of the
// receive buffer (or still to come). It reads on as bytes are missing, draws through the screen
// sink as they arrive, and consumes exactly the rectangle's data; it never holds more of it than a
// tile or a row beyond what has arrived, whatever lengths or counts the server states. It returns
// false when the connection ended inside the rectangle: nothing more can be framed. Data that
// breaks the encoding's rules throws protocol_error with a one-line reason.
using decode_function = bool (*)(session& session, const rectangle& area);

struct decoder {
    int32_t encoding;
    const char* name;         // as the user reads it: "Raw", "CopyRect"
    const char* option_name;  // as --encodings takes it: "raw", "copyrect"
    decode_function decode;
};

// Every decoder, in the table's order (the order a usage error lists their names in).
std::span<const decoder> all_decoders();
// The decoder of an encoding, or nullptr when this client has none.
const decoder* find_decoder(int32_t encoding);
// The decoder --encodings names so, or nullptr.
const decoder* find_decoder_named(std::string_view option_name);

bool decode_raw(session& session, const rectangle& area);
bool decode_copy_rect(session& session, const rectangle& area);
bool decode_rre(session& session, const rectangle& area);
bool decode_hextile(session& session, const rectangle& area);
bool decode_zrle(session& session, const rectangle& area);
// A pseudo-rectangle without data: the desktop's new size.
bool decode_desktop_size(session& session, const rectangle& area);

}  // namespace rfb
