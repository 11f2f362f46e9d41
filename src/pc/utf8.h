#pragma once
// Decoding UTF-8, as SDL delivers typed text and PSF2 fonts store their Unicode tables.

#include <string_view>
#include <vector>

namespace pc {

// The code points of a UTF-8 text. Malformed bytes (a stray continuation byte, a truncated or
// overlong sequence, a surrogate, a value above U+10FFFF) are skipped one byte at a time.
std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace pc
