#pragma once
// Every message the client sends, built in one place: each function returns the message's bytes,
// ready for one tcp_write.

#include <cstdint>
#include <span>

#include "platform/platform.h"
#include "rfb/protocol.h"
#include "rfb/protocol_version.h"

namespace rfb {

// ProtocolVersion: "RFB 003.003" (or the version given) and a line feed.
byte_string client_version_message(protocol_version version = rfb_3_3);
// The security type chosen from a 3.7 or 3.8 server's list.
byte_string security_choice_message(uint8_t security_type);
// ClientInit: the shared flag (true: other clients may stay connected).
byte_string client_init_message(bool shared);
byte_string set_pixel_format_message(const pixel_format& format);
// The encodings in order of preference.
byte_string set_encodings_message(std::span<const int32_t> encodings);
byte_string framebuffer_update_request_message(bool incremental, uint16_t x, uint16_t y,
                                               uint16_t width, uint16_t height);
byte_string key_event_message(bool down, uint32_t keysym);
// `button_mask` in RFB's order: bit 0 left, 1 middle, 2 right, 3 and 4 the wheel.
byte_string pointer_event_message(uint8_t button_mask, uint16_t x, uint16_t y);
// ClientCutText: the header and the text, already Latin-1.
byte_string client_cut_text_message(std::string_view latin1);

}  // namespace rfb
