#pragma once
// Code page 437, the PC's character set: every byte is a glyph (the control range included: 1 is
// a smiling face, 219 the solid block), mapped here to and from Unicode.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pc {

// The Unicode code point each byte shows as on a PC screen; 0 shows as a blank.
extern const std::array<char32_t, 256> cp437_to_unicode;

// The bytes that show no glyph, whatever the colours: the space, the no-break space 255, and 0,
// which a PC draws as a blank. A cell of one of them shows only its background.
constexpr bool is_blank_character(uint8_t character) {
    return character == ' ' || character == 0 || character == 0xFF;
}

// The byte that shows `code_point`, if code page 437 has it.
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// The UTF-8 text a row of CP437 bytes shows as.
std::string cp437_to_utf8(const std::string& bytes);

}  // namespace pc
