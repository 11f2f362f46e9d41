#pragma once
// A text-mode face: 256 glyphs 8 pixels wide, addressed by code page 437 byte, as a VGA's
// character generator holds them. Built from a console font either in CP437 order or through the
// font's Unicode table, with stand-ins for the glyphs a font lacks.

#include <cstdint>
#include <span>
#include <vector>

#include "pc/picture/psf_font.h"

namespace pc::picture {

class GlyphFace {
public:
    // A face of blank glyphs `height` rows tall.
    explicit GlyphFace(int height);

    int height() const { return height_; }
    // The glyph's rows, one byte each, bit 7 the leftmost pixel.
    std::span<const uint8_t> glyph(uint8_t character) const {
        return std::span<const uint8_t>(rows_).subspan(offset(character), static_cast<size_t>(height_));
    }
    std::span<uint8_t> glyph(uint8_t character) {
        return std::span<uint8_t>(rows_).subspan(offset(character), static_cast<size_t>(height_));
    }

private:
    size_t offset(uint8_t character) const {
        return static_cast<size_t>(character) * static_cast<size_t>(height_);
    }
    int height_;
    std::vector<uint8_t> rows_;
};

// The font's first 256 glyphs as they stand, for fonts stored in CP437 order (console-data's
// default8x16). Throws std::runtime_error when the font has fewer than 256 glyphs.
GlyphFace face_in_cp437_order(const PsfFont& font);

// Every CP437 byte's glyph found through the font's Unicode table (pc::cp437_to_unicode). A byte
// the font cannot show gets, in this order: a geometric shade or block (176-178, 219-223), the
// glyph of `fallback` (when given) scaled to the font's height, or a blank.
GlyphFace face_by_unicode(const PsfFont& font, const GlyphFace* fallback);

// Draws the shades 176-178 and the blocks 219-223 into `rows`, as a VGA font has them. Answers
// false, leaving `rows` alone, for every other character.
bool draw_block_glyph(uint8_t character, std::span<uint8_t> rows);

// Scales a glyph to another height: when shrinking, each row combines (ORs) the rows it covers so
// thin lines survive; when growing, rows repeat (nearest neighbour).
void scale_glyph(std::span<const uint8_t> from, std::span<uint8_t> to);

}  // namespace pc::picture
