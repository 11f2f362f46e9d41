#pragma once
// RFB 3.3 messages for tests: builders for what a server sends, builders for what a client sends,
// and a splitter that cuts the bytes a client sent into its messages so a test can say "the
// KeyEvents sent were ...". All multi-byte fields are big-endian, as on the wire. The builders
// never check their arguments against each other (a Raw rectangle's pixels need not match its
// size), so a test can build a broken message on purpose.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/colours.h"

namespace test_support {

std::string be16(std::uint16_t value);
std::string be32(std::uint32_t value);

// --- Server to client ------------------------------------------------------------------------

// "RFB 003.003\n", or another version number of seven characters such as "003.008".
std::string rfb_greeting(std::string_view version = "003.003");
// The RFB 3.3 security field: 0 failed, 1 none, 2 VNC authentication.
std::string security_type(std::uint32_t type);
// Security type 0 followed by the reason length and the reason.
std::string connection_failed(std::string_view reason);
// The row the client prints for a failure notice's reason length: a blank, then the length.
std::string reason_length_row(std::size_t length);

// ServerInit with a true-colour pixel format: bits per pixel 8 for depth up to 8, 16 up to 16,
// else 32; little-endian; maximum 255 and shifts 16, 8, 0 for red, green, blue (for depth 8:
// maximum 7, 7, 3 and shifts 0, 3, 6). The name length field is the name's size.
std::string server_init(std::uint16_t width, std::uint16_t height, std::uint8_t depth,
                        std::string_view name);

struct RawRectangle {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::string pixels;  // one byte a pixel for an 8-bit client, row after row
};

// The 12-byte header of a Raw rectangle (encoding 0), without its pixels.
std::string raw_rectangle_header(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                 std::uint16_t height);
// The 4-byte FramebufferUpdate header announcing `rectangles` rectangles.
std::string framebuffer_update_header(std::uint16_t rectangles);
// A whole FramebufferUpdate: the header, then every rectangle's header and pixels.
std::string framebuffer_update(const std::vector<RawRectangle>& rectangles);
// A rectangle filled with one pixel value.
RawRectangle solid_rectangle(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                             std::uint16_t height, std::uint8_t pixel);
std::string set_colour_map_entries(std::uint16_t first_colour, const std::vector<Rgb16>& entries);
std::string bell();
std::string server_cut_text(std::string_view text);

// --- Client to server ------------------------------------------------------------------------

std::string key_event_message(bool down, std::uint32_t keysym);
std::string pointer_event_message(std::uint8_t buttons, std::uint16_t x, std::uint16_t y);
std::string update_request_message(bool incremental, std::uint16_t x, std::uint16_t y,
                                   std::uint16_t width, std::uint16_t height);

// --- Splitting what a client sent ------------------------------------------------------------

enum class ClientMessageType {
  version,                     // 12 bytes beginning "RFB "
  client_init,                 // 1 byte, the shared flag
  set_pixel_format,            // type 0, 20 bytes
  set_encodings,               // type 2, 4 + 4 n bytes
  framebuffer_update_request,  // type 3, 10 bytes
  key_event,                   // type 4, 8 bytes
  pointer_event,               // type 5, 6 bytes
  client_cut_text,             // type 6, 8 + n bytes
  unknown,                     // a type byte of no client message: the rest of the bytes
  incomplete,                  // a message cut off by the end of the bytes
};

std::ostream& operator<<(std::ostream& out, ClientMessageType type);

struct ClientMessage {
  ClientMessageType type = ClientMessageType::unknown;
  std::string bytes;  // the whole message, type byte included
  friend bool operator==(const ClientMessage&, const ClientMessage&) = default;
};

std::ostream& operator<<(std::ostream& out, const ClientMessage& message);

// Cuts `sent` into messages. With `opening`, the bytes start as a client's connection does: the
// 12-byte version (only when they begin with "RFB ": a client that got no RFB greeting sends
// none) and the 1-byte ClientInit. Without it, they start with a normal message. Whatever cannot
// be framed ends the list as one `unknown` or `incomplete` message.
std::vector<ClientMessage> split_client_messages(std::string_view sent, bool opening = true);

std::vector<ClientMessageType> message_types(const std::vector<ClientMessage>& messages);

struct ClientKeyEvent {
  bool down = false;
  std::uint32_t keysym = 0;
  friend bool operator==(const ClientKeyEvent&, const ClientKeyEvent&) = default;
};

struct ClientPointerEvent {
  std::uint8_t buttons = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  friend bool operator==(const ClientPointerEvent&, const ClientPointerEvent&) = default;
};

struct ClientUpdateRequest {
  bool incremental = false;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  friend bool operator==(const ClientUpdateRequest&, const ClientUpdateRequest&) = default;
};

std::ostream& operator<<(std::ostream& out, const ClientKeyEvent& event);
std::ostream& operator<<(std::ostream& out, const ClientPointerEvent& event);
std::ostream& operator<<(std::ostream& out, const ClientUpdateRequest& request);

// The messages of one kind, decoded, in the order sent.
std::vector<ClientKeyEvent> key_events(const std::vector<ClientMessage>& messages);
std::vector<ClientPointerEvent> pointer_events(const std::vector<ClientMessage>& messages);
std::vector<ClientUpdateRequest> update_requests(const std::vector<ClientMessage>& messages);

// Bytes as hex pairs ("04 01 00 00"), for failure messages.
std::string hex(std::string_view bytes);

}  // namespace test_support
