#include "pc/picture/glyph_face.h"

#include <algorithm>
#include <stdexcept>

#include "pc/cp437.h"

namespace pc::picture {

// Glyphs lie back to back: at height 16 the face takes 4096 bytes and glyph 65 starts at byte
// 1040.
GlyphFace::GlyphFace(int height)
    : height_(height), rows_(256 * static_cast<size_t>(height), 0) {}

GlyphFace face_in_cp437_order(const PsfFont& font) {
    if (font.glyph_count < 256) throw std::runtime_error("font has fewer than 256 glyphs");
    GlyphFace face(font.height);
    for (int c = 0; c < 256; ++c) {
        std::ranges::copy(font.glyph(c), face.glyph(static_cast<uint8_t>(c)).begin());
    }
    return face;
}

GlyphFace face_by_unicode(const PsfFont& font, const GlyphFace* fallback) {
    GlyphFace face(font.height);
    for (int c = 0; c < 256; ++c) {
        const auto character = static_cast<uint8_t>(c);
        const char32_t code_point = cp437_to_unicode[character];
        if (code_point == 0) continue;  // shows as a blank
        const auto found = font.glyph_of.find(code_point);
        if (found != font.glyph_of.end()) {
            std::ranges::copy(font.glyph(found->second), face.glyph(character).begin());
        } else if (!draw_block_glyph(character, face.glyph(character)) && fallback) {
            scale_glyph(fallback->glyph(character), face.glyph(character));
        }
    }
    return face;
}

bool draw_block_glyph(uint8_t character, std::span<uint8_t> rows) {
    const size_t height = rows.size();
    // An unsupported character returns during the first pass, before a row is written.
    for (size_t row = 0; row < height; ++row) {
        const bool odd = row % 2 != 0;
        // At height 8, rows 4 to 7 are the lower half; an odd height gives the extra row to the
        // lower half.
        const bool lower = row >= height / 2;
        uint8_t bits = 0;
        switch (character) {
            case 176: bits = odd ? 0x44 : 0x11; break;  // light shade, a quarter of the pixels
            case 177: bits = odd ? 0xAA : 0x55; break;  // medium shade, a checkerboard
            case 178: bits = odd ? 0x77 : 0xDD; break;  // dark shade, three quarters
            case 219: bits = 0xFF; break;               // full block
            case 220: bits = lower ? 0xFF : 0x00; break;  // lower half
            case 221: bits = 0xF0; break;               // left half
            case 222: bits = 0x0F; break;               // right half
            case 223: bits = lower ? 0x00 : 0xFF; break;  // upper half
            default: return false;
        }
        rows[row] = bits;
    }
    return true;
}

void scale_glyph(std::span<const uint8_t> from, std::span<uint8_t> to) {
    const size_t source = from.size();
    const size_t target = to.size();
    if (source == 0) {
        std::ranges::fill(to, uint8_t{0});
        return;
    }
    for (size_t row = 0; row < target; ++row) {
        const size_t first = row * source / target;
        // Shrinking 16 rows to 8, row 3 covers source rows 6 and 7. Growing 8 to 16, row 4 gives
        // first 2 and an end of 2 as well; the max makes that 3, without which the row would come
        // out blank.
        const size_t last = std::max(first + 1, (row + 1) * source / target);  // exclusive
        uint8_t bits = 0;
        for (size_t k = first; k < last; ++k) bits = static_cast<uint8_t>(bits | from[k]);
        to[row] = bits;
    }
}

}  // namespace pc::picture
