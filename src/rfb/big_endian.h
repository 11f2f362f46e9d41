#pragma once
// Protocol fields, high byte first: written into messages, read from received bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace rfb {

// Appends the value as two bytes, high byte first. The protocol's fields are never negative; a
// negative value is sent as its 16-bit two's complement pattern.
inline void append_big_endian_16(byte_string& message, int32_t value) {
    const auto pattern = static_cast<uint16_t>(value);
    message += static_cast<char>(pattern >> 8);
    message += static_cast<char>(pattern & 0xFF);
}

inline void append_big_endian_32(byte_string& message, uint32_t value) {
    append_big_endian_16(message, static_cast<int32_t>(value >> 16));
    append_big_endian_16(message, static_cast<int32_t>(value & 0xFFFF));
}

// The field at `offset` (from 0, as every field reader counts); the caller makes sure the bytes
// are there.
inline uint16_t read_big_endian_16(std::string_view bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) << 8 |
                                 static_cast<uint8_t>(bytes[offset + 1]));
}

inline uint32_t read_big_endian_32(std::string_view bytes, size_t offset) {
    return static_cast<uint32_t>(read_big_endian_16(bytes, offset)) << 16 |
           read_big_endian_16(bytes, offset + 2);
}

}  // namespace rfb
