#pragma once
// Helpers for the terminal frontend's tests: reading back what the renderer wrote.

#include <ostream>
#include <string>
#include <vector>

#include "pc/frontends/terminal/terminal_grid.h"

namespace pc {

inline std::ostream& operator<<(std::ostream& out, Rgb8 c) {
    return out << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}
inline std::ostream& operator<<(std::ostream& out, const TerminalCell& c) {
    return out << "U+" << std::hex << uint32_t(c.glyph) << std::dec << " " << c.foreground << " on "
               << c.background;
}

}  // namespace pc

namespace terminal_test {

// The renderer's own sequences: cursor moves, colours, erasing (ESC [ digits/; H m J K) and the
// private modes it sets and resets (ESC [ ? digits h l). Anything else, a lone ESC included, is
// kept, so that a test sees it.
inline std::string strip_own_sequences(const std::string& bytes) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t j = i + 2;
            const bool private_mode = j < bytes.size() && bytes[j] == '?';
            if (private_mode) ++j;
            const size_t parameters = j;
            while (j < bytes.size() && (digit(bytes[j]) || (!private_mode && bytes[j] == ';'))) ++j;
            if (j < bytes.size()) {
                const std::string finals = private_mode ? "hl" : "HmJK";
                if (finals.find(bytes[j]) != std::string::npos && (!private_mode || j > parameters)) {
                    i = j;
                    continue;
                }
            }
        }
        out += bytes[i];
    }
    return out;
}

// Decodes UTF-8; a malformed sequence decodes as U+FFFD followed by the byte's value + 0x110000,
// so that a test sees it (no valid code point is that large).
inline std::vector<char32_t> decode_utf8(const std::string& bytes) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length > 0 && i + static_cast<size_t>(length) <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(0xFFFD);
            out.push_back(0x110000 + lead);
            ++i;
            continue;
        }
        out.push_back(code);
        i += static_cast<size_t>(length);
    }
    return out;
}

// Whether a code point would act on a terminal instead of showing: C0, DEL, C1.
inline bool is_control(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}  // namespace terminal_test
