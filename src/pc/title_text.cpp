/*
 * Filters and cuts a title as decoded code points, so no UTF-8 sequence is ever split.
 */
#include "pc/title_text.h"

#include <vector>

#include "pc/cp437.h"
#include "pc/utf8.h"

namespace pc {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string safe_title(std::string_view utf8) {
    const std::vector<char32_t> code_points = decode_utf8(utf8);
    std::string out;
    size_t kept = 0;
    for (const char32_t c : code_points) {
        // The old count is compared: 0 to 159 pass, and the 161st code point finds 160 and ends
        // the loop.
        if (kept++ == longest_title) break;
        append_utf8(out, is_control(c) ? replacement_character : c);
    }
    return out;
}

}  // namespace pc
