// The upper half of code page 437 as the keysyms of the characters it shows.

#include <array>

#include "common/cp437_glyphs.h"
#include "input/key_translation.h"

namespace input {

namespace {

// X gives every Unicode character the keysym 0x01000000 + its code point; Latin-1 characters
// keep their older keysyms, which equal their code points.
constexpr uint32_t unicode_keysym_base = 0x01000000;

}  // namespace

uint32_t cp437_keysym(uint8_t byte) {
    if (byte < 128) return keysym_none;
    // Every byte from 128 to 255 is a character, so every one is sent.
    const char32_t code_point = cp437_glyphs[byte];
    if (code_point <= 0xFF) return code_point;
    return unicode_keysym_base + code_point;
}

}  // namespace input
