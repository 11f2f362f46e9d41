/*
 * Encodes text as base64 and wraps it in the sequence that sets a terminal's clipboard, returning
 * the bytes for the caller to write.
 */
#include "pc/frontends/terminal/clipboard_sequence.h"

#include <cstdint>

namespace pc {

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounded up to whole groups, as padding fills the last: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to uint8_t comes first because a signed char from 0x80 up would sign-extend
        // over its neighbours' bits.
        const uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                               static_cast<uint8_t>(bytes[i + 2]);
        for (const int shift : {18, 12, 6, 0}) out += alphabet[group >> shift & 0x3F];
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        // The absent bytes count as zero bits: "M" (0x4D) splits into 19 and 16, giving "TQ==".
        uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
        if (left == 2) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
        out += alphabet[group >> 18 & 0x3F];
        out += alphabet[group >> 12 & 0x3F];
        out += left == 2 ? alphabet[group >> 6 & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string clipboard_sequence(std::string_view utf8) {
    if (utf8.empty()) return {};
    // "c" names the clipboard (not the primary selection); BEL ends it, as every terminal that
    // knows the sequence accepts.
    return "\x1b]52;c;" + base64(utf8) + "\a";
}

}  // namespace pc
