/*
 * Both conversions walk their input once and build a new string, resting on Latin-1 bytes being
 * equal to the first 256 Unicode code points. ASCII bytes pass through unchanged in either
 * direction.
 */
#include "rfb/cut_text.h"

#include <cstdint>

namespace rfb {

byte_string latin1_to_utf8(std::string_view latin1) {
    byte_string utf8;
    utf8.reserve(latin1.size());
    for (const char c : latin1) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // The top two bits go into the lead byte, the low six into the next: E9 becomes C3 A9.
            utf8 += static_cast<char>(0xC0 | byte >> 6);
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

byte_string utf8_to_latin1(std::string_view utf8) {
    byte_string latin1;
    latin1.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        if (lead < 0x80) {
            latin1 += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
        // Leads above F4 matched the three-byte case above, so they are ruled out here.
        if (lead > 0xF4) length = 0;
        uint32_t code_point = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        // Checking the length first keeps the loop from reading past the end.
        bool whole = length != 0 && i + length <= utf8.size();
        for (size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<uint8_t>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) whole = false;
            code_point = code_point << 6 | (next & 0x3Fu);
        }
        if (!whole) {
            latin1 += '?';  // a broken sequence costs its lead byte; what follows is read afresh
            ++i;
            continue;
        }
        // A whole character costs one '?': E2 82 AC gives 20AC, above FF.
        latin1 += code_point <= 0xFF ? static_cast<char>(code_point) : '?';
        i += length;
    }
    return latin1;
}

}  // namespace rfb
