/*
 * Reads a console font file into memory, decompressing it if needed, and parses it into glyph
 * bitmaps and a map from code points to glyphs. The first bytes choose the PSF1 or PSF2 parser.
 * Each parser checks the header and the glyph area against the buffer before copying, then walks
 * the optional Unicode table, which follows the glyphs and lists entries in glyph order. Format
 * problems go through one helper that throws, and the loader adds the path to the message.
 */
#include "pc/picture/psf_font.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pc/utf8.h"

namespace pc::picture {

namespace {

constexpr uint8_t psf1_magic[2] = {0x36, 0x04};
constexpr uint8_t psf1_mode_512 = 0x01;
constexpr uint8_t psf1_mode_has_table = 0x02;
constexpr uint16_t psf1_separator = 0xFFFF;      // ends one glyph's entries
constexpr uint16_t psf1_sequence_start = 0xFFFE;  // combining sequences follow (not used here)

constexpr uint8_t psf2_magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t psf2_flag_has_table = 0x01;
// Neither 0xFF nor 0xFE can occur in valid UTF-8, so these bytes can mark boundaries between
// encoded code points.
constexpr uint8_t psf2_separator = 0xFF;
constexpr uint8_t psf2_sequence_start = 0xFE;

// With these limits the glyph area is at most 65536 * 64 bytes, 4 MiB, and the counts fit an int.
constexpr int max_height = 64;
constexpr uint32_t max_glyphs = 65536;

// Being noreturn lets parse_psf end in a call to it without returning a value.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("not a usable PSF font: " + what);
}

// Does no bounds check: the caller must know that at + 3 is inside. Each byte is widened to
// unsigned before shifting, so a top byte of 0x80 or more does not overflow a signed int.
uint32_t le32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

void add_mapping(PsfFont& font, char32_t code_point, int glyph) {
    font.glyph_of.try_emplace(code_point, glyph);  // the first glyph listed for a code point wins
}

PsfFont parse_psf1(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4) fail("header truncated");
    PsfFont font;
    const uint8_t mode = bytes[2];
    font.height = bytes[3];
    font.glyph_count = (mode & psf1_mode_512) ? 512 : 256;
    if (font.height == 0 || font.height > max_height) fail("glyph height " + std::to_string(font.height));
    // A PSF1 row is one byte, so 256 glyphs of 16 rows take 4096 bytes and the table, if present,
    // starts at 4100.
    const size_t glyph_bytes = static_cast<size_t>(font.glyph_count) * static_cast<size_t>(font.height);
    if (bytes.size() < 4 + glyph_bytes) fail("glyphs truncated");
    font.bitmaps.assign(bytes.begin() + 4, bytes.begin() + static_cast<std::ptrdiff_t>(4 + glyph_bytes));

    if (!(mode & psf1_mode_has_table)) return font;
    size_t at = 4 + glyph_bytes;
    for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
        // Reset for each glyph. Once a sequence starts, the remaining values up to the separator
        // are still consumed, to stay in step with the glyph count, but not mapped.
        bool in_sequence = false;
        for (;;) {
            if (at + 2 > bytes.size()) fail("Unicode table truncated");
            const auto value = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
            at += 2;
            if (value == psf1_separator) break;
            if (value == psf1_sequence_start) in_sequence = true;
            if (!in_sequence) add_mapping(font, value, glyph);
        }
    }
    return font;
}

PsfFont parse_psf2(std::span<const uint8_t> bytes) {
    if (bytes.size() < 32) fail("header truncated");
    // Glyphs start where the header says it ends, which may be beyond the 32 bytes read here.
    const uint32_t header_size = le32(bytes, 8);
    const uint32_t flags = le32(bytes, 12);
    const uint32_t count = le32(bytes, 16);
    const uint32_t glyph_size = le32(bytes, 20);
    const uint32_t height = le32(bytes, 24);
    const uint32_t width = le32(bytes, 28);
    if (width != 8) fail("glyphs " + std::to_string(width) + " pixels wide (8 needed)");
    if (height == 0 || height > max_height) fail("glyph height " + std::to_string(height));
    // At 8 pixels wide a row is one byte, so a glyph must take exactly as many bytes as it has
    // rows; PsfFont::glyph relies on that.
    if (glyph_size != height) fail("glyph size does not match its height");
    if (count == 0 || count > max_glyphs) fail("glyph count " + std::to_string(count));
    if (header_size < 32 || header_size > bytes.size()) fail("header size");
    const size_t glyph_bytes = size_t{count} * glyph_size;
    // Subtracting cannot wrap, because header_size was just checked against the size.
    if (bytes.size() - header_size < glyph_bytes) fail("glyphs truncated");

    PsfFont font;
    font.height = static_cast<int>(height);
    font.glyph_count = static_cast<int>(count);
    const auto glyphs_begin = bytes.begin() + static_cast<std::ptrdiff_t>(header_size);
    font.bitmaps.assign(glyphs_begin, glyphs_begin + static_cast<std::ptrdiff_t>(glyph_bytes));

    if (!(flags & psf2_flag_has_table)) return font;
    size_t at = header_size + glyph_bytes;
    for (int glyph = 0; glyph < font.glyph_count; ++glyph) {
        // Entries 41 C3 84 FE 41 CC 88 FF map U+0041 and U+00C4 to this glyph; what lies between
        // FE and FF is skipped.
        const size_t start = at;
        while (at < bytes.size() && bytes[at] != psf2_separator) ++at;
        if (at == bytes.size()) fail("Unicode table truncated");
        size_t end = start;
        while (end < at && bytes[end] != psf2_sequence_start) ++end;
        const std::string_view entries(reinterpret_cast<const char*>(bytes.data() + start), end - start);
        for (char32_t code_point : decode_utf8(entries)) add_mapping(font, code_point, glyph);
        ++at;  // the separator
    }
    return font;
}

}  // namespace

PsfFont parse_psf(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == psf1_magic[0] && bytes[1] == psf1_magic[1]) {
        return parse_psf1(bytes);
    }
    if (bytes.size() >= 4 && bytes[0] == psf2_magic[0] && bytes[1] == psf2_magic[1] &&
        bytes[2] == psf2_magic[2] && bytes[3] == psf2_magic[3]) {
        return parse_psf2(bytes);
    }
    fail("unknown format (no PSF1 or PSF2 magic number)");
}

// The unique_ptr closes the file on each way out, exceptions included, and does not call gzclose
// when gzopen gave null.
std::vector<uint8_t> read_font_file(const std::filesystem::path& path) {
    // gzread reads plain files unchanged, so one path serves .psf and .psf.gz.
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
    if (!file) throw std::runtime_error("cannot open " + path.string());
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    for (;;) {
        const int got = gzread(file.get(), chunk, sizeof chunk);
        if (got < 0) throw std::runtime_error("cannot read " + path.string() + " (damaged file?)");
        if (got == 0) {
            int status = Z_OK;
            gzerror(file.get(), &status);
            // A compressed stream cut short reads as an early end with Z_BUF_ERROR.
            if (status != Z_OK) throw std::runtime_error("cannot read " + path.string() + " (damaged file?)");
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        // Counts uncompressed bytes after each chunk, so a small file that expands enormously is
        // stopped at most one chunk past the limit.
        if (bytes.size() > max_font_file_bytes) {
            throw std::runtime_error(path.string() + " is too large to be a console font");
        }
    }
    return bytes;
}

PsfFont load_psf(const std::filesystem::path& path) {
    // Kept outside the try because its own errors already name the path.
    const std::vector<uint8_t> bytes = read_font_file(path);
    try {
        return parse_psf(bytes);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path.string() + ": " + error.what());
    }
}

}  // namespace pc::picture
