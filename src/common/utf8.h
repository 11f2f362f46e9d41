#pragma once
// Reading UTF-8, for every layer that takes text from outside: SDL's typed text, PSF2 fonts'
// Unicode tables, titles, and a server's desktop name.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace utf8 {

struct code_point_at {
    char32_t value = 0;
    size_t length = 0;  // bytes taken
};

// The code point whose sequence begins at `at`, or nothing for a malformed one (a stray
// continuation byte, a truncated or overlong sequence, a surrogate, a value above U+10FFFF).
inline std::optional<code_point_at> read_code_point(std::string_view text, size_t at) {
    const auto lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) return code_point_at{lead, 1};
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return std::nullopt;  // a continuation byte without a lead, or 0xF8..0xFF
    }
    if (at + length > text.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[at + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return code_point_at{value, length};
}

// The code points of a UTF-8 text; malformed bytes are skipped one byte at a time.
inline std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const std::optional<code_point_at> next = read_code_point(text, i);
        if (next) out.push_back(next->value);
        i += next ? next->length : 1;
    }
    return out;
}

// Whether the text is well-formed UTF-8 throughout.
inline bool is_well_formed(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const std::optional<code_point_at> next = read_code_point(text, i);
        if (!next) return false;
        i += next->length;
    }
    return true;
}

}  // namespace utf8
