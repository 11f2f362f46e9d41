#pragma once
// 16-bit protocol fields, high byte first.

#include <cstdint>

#include "platform/platform.h"

namespace rfb {

// Appends the value as two bytes, high byte first. The protocol's fields are never negative; a
// negative value is sent as its 16-bit two's complement pattern.
inline void append_big_endian_16(byte_string& message, int32_t value) {
    const auto pattern = static_cast<uint16_t>(value);
    message += static_cast<char>(pattern >> 8);
    message += static_cast<char>(pattern & 0xFF);
}

}  // namespace rfb
