/*
 * Builds RFB messages as byte strings and cuts a recorded client stream back into messages. The
 * builders put big-endian fields together from be16 and be32 and do no input or output. In the
 * other direction split_client_messages labels the pieces by type, and key_events, pointer_events
 * and update_requests pick out their own kind and decode its fields. Those decoders count on the
 * labels, since a type is given only to a message of full length.
 */
#include "support/rfb_messages.h"

#include <cstdio>

namespace test_support {

namespace {

char byte(unsigned value) { return static_cast<char>(value & 0xFFu); }

// The cast keeps bytes from 0x80 up positive where char is signed; otherwise they would spoil the
// shifts and comparisons.
std::uint8_t at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

// The caller must make sure that both bytes are there. Bytes 01 02 give 258.
std::uint16_t read16(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint16_t>(at(bytes, i) << 8 | at(bytes, i + 1));
}

std::uint32_t read32(std::string_view bytes, std::size_t i) {
  // Widened first, so that the shift by 16 happens in an unsigned 32-bit value.
  return std::uint32_t{read16(bytes, i)} << 16 | read16(bytes, i + 2);
}

}  // namespace

// The braces list the characters one by one, so zero bytes are kept: 0x1200 gives 12 00.
std::string be16(std::uint16_t value) { return {byte(value >> 8u), byte(value)}; }

std::string be32(std::uint32_t value) {
  return be16(static_cast<std::uint16_t>(value >> 16)) + be16(static_cast<std::uint16_t>(value));
}

// A seven-character version such as 003.008 makes the 12 bytes that a protocol version message
// has.
std::string rfb_greeting(std::string_view version) {
  return "RFB " + std::string(version) + "\n";
}

// Sends the type as one 32-bit word, the form RFB 3.3 uses, where the server decides.
std::string security_type(std::uint32_t type) { return be32(type); }

std::string connection_failed(std::string_view reason) {
  // Security type 0 means failure, and a length and the reason follow it.
  return be32(0) + be32(static_cast<std::uint32_t>(reason.size())) + std::string(reason);
}

std::string reason_length_row(std::size_t length) {
  // Appended to a named string: g++ 12's -Wrestrict misfires on a literal prepended to a temporary.
  std::string row = " ";
  row += std::to_string(length);
  return row;
}

std::string server_init(std::uint16_t width, std::uint16_t height, std::uint8_t depth,
                        std::string_view name) {
  const unsigned bits_per_pixel = depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
  std::string message = be16(width) + be16(height);
  message += byte(bits_per_pixel);
  message += byte(depth);
  message += byte(0);  // little-endian
  message += byte(1);  // true colour
  if (depth <= 8) {
    // Three bits of red, three of green and two of blue from the lowest bit up: full white is 7 +
    // 7 * 8 + 3 * 64 = 255.
    message += be16(7) + be16(7) + be16(3) + byte(0) + byte(3) + byte(6);
  } else {
    message += be16(255) + be16(255) + be16(255) + byte(16) + byte(8) + byte(0);
  }
  // Padding that brings the pixel format to 16 bytes: 4 single bytes, 6 for the maxima, 3 shifts
  // and these 3. The name's length therefore starts at offset 20 of the message.
  message += std::string(3, '\0');
  message += be32(static_cast<std::uint32_t>(name.size()));
  message += name;
  return message;
}

std::string raw_rectangle_header(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                 std::uint16_t height) {
  // The closing zero is the raw encoding, which makes the header 12 bytes long.
  return be16(x) + be16(y) + be16(width) + be16(height) + be32(0);
}

std::string framebuffer_update_header(std::uint16_t rectangles) {
  return std::string{byte(0), byte(0)} + be16(rectangles);
}

// The rectangle count comes from the list and must fit 16 bits. Pixel data is added as given,
// without comparing its length with the rectangle's size.
std::string framebuffer_update(const std::vector<RawRectangle>& rectangles) {
  std::string message = framebuffer_update_header(static_cast<std::uint16_t>(rectangles.size()));
  for (const RawRectangle& r : rectangles) {
    message += raw_rectangle_header(r.x, r.y, r.width, r.height);
    message += r.pixels;
  }
  return message;
}

// One byte a pixel, so it suits an 8-bit format: 3x2 gives 6 bytes.
RawRectangle solid_rectangle(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                             std::uint16_t height, std::uint8_t pixel) {
  return {x, y, width, height,
          std::string(std::size_t{width} * std::size_t{height}, static_cast<char>(pixel))};
}

// Six bytes of header and six for each entry, so two colours make 18 bytes. The entry count must
// fit 16 bits.
std::string set_colour_map_entries(std::uint16_t first_colour, const std::vector<Rgb16>& entries) {
  std::string message = {byte(1), byte(0)};
  message += be16(first_colour) + be16(static_cast<std::uint16_t>(entries.size()));
  for (const Rgb16& entry : entries) message += be16(entry.r) + be16(entry.g) + be16(entry.b);
  return message;
}

std::string bell() { return {byte(2)}; }

std::string server_cut_text(std::string_view text) {
  return std::string{byte(3), byte(0), byte(0), byte(0)} +
         be32(static_cast<std::uint32_t>(text.size())) + std::string(text);
}

// Eight bytes, with the down flag at offset 1 and the keysym at offset 4, where key_events reads
// them.
std::string key_event_message(bool down, std::uint32_t keysym) {
  return std::string{byte(4), byte(down ? 1 : 0), byte(0), byte(0)} + be32(keysym);
}

std::string pointer_event_message(std::uint8_t buttons, std::uint16_t x, std::uint16_t y) {
  return std::string{byte(5), byte(buttons)} + be16(x) + be16(y);
}

std::string update_request_message(bool incremental, std::uint16_t x, std::uint16_t y,
                                   std::uint16_t width, std::uint16_t height) {
  return std::string{byte(3), byte(incremental ? 1 : 0)} + be16(x) + be16(y) + be16(width) +
         be16(height);
}

std::ostream& operator<<(std::ostream& out, ClientMessageType type) {
  switch (type) {
    case ClientMessageType::version: return out << "version";
    case ClientMessageType::client_init: return out << "ClientInit";
    case ClientMessageType::set_pixel_format: return out << "SetPixelFormat";
    case ClientMessageType::set_encodings: return out << "SetEncodings";
    case ClientMessageType::framebuffer_update_request: return out << "FramebufferUpdateRequest";
    case ClientMessageType::key_event: return out << "KeyEvent";
    case ClientMessageType::pointer_event: return out << "PointerEvent";
    case ClientMessageType::client_cut_text: return out << "ClientCutText";
    case ClientMessageType::unknown: return out << "unknown";
    case ClientMessageType::incomplete: return out << "incomplete";
  }
  // Reached for a value that matches no enumerator.
  return out << "ClientMessageType(" << static_cast<int>(type) << ")";
}

std::ostream& operator<<(std::ostream& out, const ClientMessage& message) {
  return out << message.type << " [" << hex(message.bytes) << "]";
}

// Walks the stream from front to back, finding each message's length from its type byte and, for
// two types, from a count inside it. With `opening` set, the stream starts with the handshake,
// whose parts carry no type byte.
std::vector<ClientMessage> split_client_messages(std::string_view sent, bool opening) {
  std::vector<ClientMessage> messages;
  std::size_t pos = 0;
  // Takes `size` bytes as one message, or the rest as an incomplete one; false when cut off.
  auto take = [&](ClientMessageType type, std::size_t size) {
    // pos never passes the end, because take advances by at most what is left, so this subtraction
    // cannot wrap.
    const bool whole = sent.size() - pos >= size;
    const std::size_t length = whole ? size : sent.size() - pos;
    messages.push_back({whole ? type : ClientMessageType::incomplete,
                        std::string(sent.substr(pos, length))});
    pos += length;
    return whole;
  };

  if (opening) {
    // A stream that does not begin with the RFB prefix is taken to start at ClientInit. A version
    // shorter than 12 bytes ends the split.
    if (sent.substr(0, 4) == "RFB " && !take(ClientMessageType::version, 12)) return messages;
    if (pos < sent.size()) take(ClientMessageType::client_init, 1);
  }
  while (pos < sent.size()) {
    const std::size_t left = sent.size() - pos;
    bool whole = true;
    switch (at(sent, pos)) {
      case 0: whole = take(ClientMessageType::set_pixel_format, 20); break;
      case 2:
        // The count is at offset 2, so four bytes must be there before it is read. Two encodings
        // give 4 + 4 * 2 = 12 bytes.
        whole = left >= 4 ? take(ClientMessageType::set_encodings, 4 + 4 * std::size_t{read16(sent, pos + 2)})
                          : take(ClientMessageType::incomplete, left);
        break;
      case 3: whole = take(ClientMessageType::framebuffer_update_request, 10); break;
      case 4: whole = take(ClientMessageType::key_event, 8); break;
      case 5: whole = take(ClientMessageType::pointer_event, 6); break;
      case 6:
        // The text length is at offset 4: a text of 5 bytes makes a message of 13.
        whole = left >= 8 ? take(ClientMessageType::client_cut_text, 8 + std::size_t{read32(sent, pos + 4)})
                          : take(ClientMessageType::incomplete, left);
        break;
      default:
        // The length of an unknown message cannot be told, so there is no way to find the next
        // one; the rest is kept as a single piece.
        take(ClientMessageType::unknown, left);
        whole = false;
        break;
    }
    if (!whole) break;
  }
  return messages;
}

std::vector<ClientMessageType> message_types(const std::vector<ClientMessage>& messages) {
  std::vector<ClientMessageType> types;
  for (const ClientMessage& m : messages) types.push_back(m.type);
  return types;
}

std::ostream& operator<<(std::ostream& out, const ClientKeyEvent& event) {
  char keysym[16];
  std::snprintf(keysym, sizeof keysym, "0x%x", static_cast<unsigned>(event.keysym));
  return out << "KeyEvent(" << (event.down ? "down" : "up") << ", " << keysym << ")";
}

std::ostream& operator<<(std::ostream& out, const ClientPointerEvent& event) {
  // Converted to int, because a std::uint8_t would be printed as a character.
  return out << "PointerEvent(buttons " << int{event.buttons} << ", " << event.x << ", " << event.y
             << ")";
}

std::ostream& operator<<(std::ostream& out, const ClientUpdateRequest& request) {
  return out << "FramebufferUpdateRequest(" << (request.incremental ? "incremental" : "full")
             << ", " << request.x << ", " << request.y << ", " << request.width << "x"
             << request.height << ")";
}

std::vector<ClientKeyEvent> key_events(const std::vector<ClientMessage>& messages) {
  std::vector<ClientKeyEvent> events;
  for (const ClientMessage& m : messages) {
    // The offsets lie within the message because the splitter gives this type only to a full 8
    // bytes. Messages made by hand must keep to that.
    if (m.type == ClientMessageType::key_event) events.push_back({at(m.bytes, 1) != 0, read32(m.bytes, 4)});
  }
  return events;
}

std::vector<ClientPointerEvent> pointer_events(const std::vector<ClientMessage>& messages) {
  std::vector<ClientPointerEvent> events;
  for (const ClientMessage& m : messages) {
    if (m.type == ClientMessageType::pointer_event) {
      // Button mask at offset 1, then x and y, of a 6-byte message.
      events.push_back({at(m.bytes, 1), read16(m.bytes, 2), read16(m.bytes, 4)});
    }
  }
  return events;
}

std::vector<ClientUpdateRequest> update_requests(const std::vector<ClientMessage>& messages) {
  std::vector<ClientUpdateRequest> requests;
  for (const ClientMessage& m : messages) {
    if (m.type == ClientMessageType::framebuffer_update_request) {
      // Reads the fields in the order update_request_message writes them: the flag, then four
      // 16-bit numbers up to offset 9.
      requests.push_back({at(m.bytes, 1) != 0, read16(m.bytes, 2), read16(m.bytes, 4),
                          read16(m.bytes, 6), read16(m.bytes, 8)});
    }
  }
  return requests;
}

std::string hex(std::string_view bytes) {
  std::string text;
  char pair[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The space goes before every byte but the first, so 00 ff prints as "00 ff" with nothing
    // trailing, and empty input gives an empty string.
    std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : " %02x", unsigned{at(bytes, i)});
    text += pair;
  }
  return text;
}

}  // namespace test_support
