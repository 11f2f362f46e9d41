#pragma once
// Decoding UTF-8, as SDL delivers typed text and PSF2 fonts store their Unicode tables: the
// machine's name for the shared reader (common/utf8.h).

#include <string_view>
#include <vector>

#include "common/utf8.h"

namespace pc {

// The code points of a UTF-8 text. Malformed bytes (a stray continuation byte, a truncated or
// overlong sequence, a surrogate, a value above U+10FFFF) are skipped one byte at a time.
inline std::vector<char32_t> decode_utf8(std::string_view text) { return utf8::decode(text); }

}  // namespace pc
