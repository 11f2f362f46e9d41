#pragma once
// Console fonts in the PSF format as Linux consoles use them: version 1 (256 or 512 glyphs, 8
// pixels wide) and version 2 (any count; here only 8 pixels wide), each optionally with a table
// of the Unicode code points every glyph shows. Files may be gzip-compressed (*.psf.gz) or plain.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <vector>

namespace pc::picture {

// A font as its file has it. Each glyph is `height` rows of one byte (8 pixels wide, bit 7 the
// leftmost pixel).
struct PsfFont {
    int height = 0;
    int glyph_count = 0;
    std::vector<uint8_t> bitmaps;                // glyph_count * height bytes
    std::unordered_map<char32_t, int> glyph_of;  // code point -> first glyph that shows it

    std::span<const uint8_t> glyph(int index) const {
        return std::span<const uint8_t>(bitmaps).subspan(
            static_cast<size_t>(index) * static_cast<size_t>(height),
            static_cast<size_t>(height));
    }
};

// Larger files are refused: a console font is a few kilobytes, so anything bigger is not one.
inline constexpr size_t max_font_file_bytes = 1 << 20;

// Parses the uncompressed bytes of a PSF1 or PSF2 font. Throws std::runtime_error saying what is
// wrong (unknown format, a width other than 8, truncated glyphs or Unicode table).
PsfFont parse_psf(std::span<const uint8_t> bytes);

// The bytes of a font file, uncompressed when the file is gzip-compressed. Throws
// std::runtime_error when the file cannot be read or exceeds max_font_file_bytes.
std::vector<uint8_t> read_font_file(const std::filesystem::path& path);

// read_font_file and parse_psf; the error message names the file.
PsfFont load_psf(const std::filesystem::path& path);

}  // namespace pc::picture
