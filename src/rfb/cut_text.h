#pragma once
// Clipboard text between the two sides: RFB carries it in Latin-1, the local desktop in UTF-8.

#include <cstddef>

#include "platform/platform.h"

namespace rfb {

// The most clipboard text taken either way; a longer server text is read and dropped, not offered.
inline constexpr size_t longest_cut_text = 1024 * 1024;

// Every Latin-1 byte as its character in UTF-8.
byte_string latin1_to_utf8(std::string_view latin1);
// UTF-8 as Latin-1: characters Latin-1 lacks become '?', and so does each byte of a broken
// sequence.
byte_string utf8_to_latin1(std::string_view utf8);

}  // namespace rfb
