/*
 * Turns UTF-8 bytes into code points: the lead byte gives the length, each continuation byte adds
 * six bits, and the result is kept only if it passes the range checks.
 */
#include "pc/utf8.h"

#include <cstdint>

namespace pc {

std::vector<char32_t> decode_utf8(std::string_view text) {
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        char32_t value = 0;
        // The smallest value that needs this length; C0 80 yields 0, below 0x80, and is refused as
        // overlong.
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, value = lead & 0x1Fu, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, value = lead & 0x0Fu, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, value = lead & 0x07u, minimum = 0x10000;
        } else {
            ++i;  // a continuation byte without a lead, or 0xF8..0xFF
            continue;
        }
        // When the text ends too early, ok is false and the loop reads nothing past the end.
        bool ok = i + length <= text.size();
        for (size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            value = (value << 6) | (next & 0x3Fu);
        }
        if (ok && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
            out.push_back(value);
            i += length;
        } else {
            // Only the lead is dropped, so E2 41 still yields the letter A.
            ++i;
        }
    }
    return out;
}

}  // namespace pc
