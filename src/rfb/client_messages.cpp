/*
 * Each function assembles its message in a local string, from first byte to last, and hands it
 * back; nothing is sent or remembered here. The append helpers keep the wire layout: single bytes,
 * zero padding and numbers high byte first, so the order of the calls is the order of the fields.
 * The three handshake answers carry no message type, while the later messages start with their
 * type byte.
 */
#include "rfb/client_messages.h"

#include "rfb/big_endian.h"

namespace rfb {

namespace {

void append_byte(byte_string& message, uint8_t value) { message += static_cast<char>(value); }

void append_padding(byte_string& message, size_t count) { message.append(count, '\0'); }

}  // namespace

byte_string client_version_message(protocol_version version) {
    return "RFB " + version_text(version) + "\n";
}

byte_string security_choice_message(uint8_t security_type) {
    return byte_string(1, static_cast<char>(security_type));
}

// The count constructor makes one byte even for a zero flag, where a plain C string would come out
// empty.
byte_string client_init_message(bool shared) { return byte_string(1, shared ? '\x01' : '\x00'); }

// Always 20 bytes: the type, 3 of padding, then a 16-byte pixel format whose own last 3 bytes are
// padding.
byte_string set_pixel_format_message(const pixel_format& format) {
    byte_string message;
    append_byte(message, msg_set_pixel_format);
    append_padding(message, 3);
    append_byte(message, format.bits_per_pixel);
    append_byte(message, format.depth);
    append_byte(message, format.big_endian ? 1 : 0);
    append_byte(message, format.true_colour ? 1 : 0);
    append_big_endian_16(message, format.red_max);
    append_big_endian_16(message, format.green_max);
    append_big_endian_16(message, format.blue_max);
    append_byte(message, format.red_shift);
    append_byte(message, format.green_shift);
    append_byte(message, format.blue_shift);
    append_padding(message, 3);
    return message;
}

byte_string set_encodings_message(std::span<const int32_t> encodings) {
    byte_string message;
    append_byte(message, msg_set_encodings);
    append_padding(message, 1);
    // The count has 16 bits, so the list may hold at most 65535 encodings. Three encodings make 4
    // + 3 x 4 = 16 bytes.
    append_big_endian_16(message, static_cast<int32_t>(encodings.size()));
    // Negative encoding numbers keep their two's complement pattern: -223 goes out as FF FF FF 21.
    for (const int32_t encoding : encodings) append_big_endian_32(message, static_cast<uint32_t>(encoding));
    return message;
}

byte_string framebuffer_update_request_message(bool incremental, uint16_t x, uint16_t y,
                                               uint16_t width, uint16_t height) {
    byte_string message;
    append_byte(message, msg_framebuffer_update_request);
    append_byte(message, incremental ? 1 : 0);
    append_big_endian_16(message, x);
    append_big_endian_16(message, y);
    append_big_endian_16(message, width);
    append_big_endian_16(message, height);
    return message;
}

byte_string key_event_message(bool down, uint32_t keysym) {
    byte_string message;
    append_byte(message, msg_key_event);
    append_byte(message, down ? 1 : 0);
    // The padding puts the keysym at offset 4 of the 8 bytes.
    append_padding(message, 2);
    append_big_endian_32(message, keysym);
    return message;
}

byte_string client_cut_text_message(std::string_view latin1) {
    byte_string message;
    append_byte(message, msg_client_cut_text);
    append_padding(message, 3);
    // The length counts the text alone, without the 8-byte header.
    append_big_endian_32(message, static_cast<uint32_t>(latin1.size()));
    message.append(latin1);
    return message;
}

byte_string pointer_event_message(uint8_t button_mask, uint16_t x, uint16_t y) {
    byte_string message;
    append_byte(message, msg_pointer_event);
    append_byte(message, button_mask);
    append_big_endian_16(message, x);
    append_big_endian_16(message, y);
    return message;
}

}  // namespace rfb
