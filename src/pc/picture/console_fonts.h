#pragma once
// The two faces text is drawn with (in the window and in snapshots), found among the system's console fonts: 8x16 for the
// 25-row screen (console-data's default8x16, in CP437 order) and 8x8 for the 50-row screen
// (console-setup-linux's Uni2-VGA8, mapped through its Unicode table; the glyphs it lacks come
// from the 8x16 face, scaled).

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pc/picture/glyph_face.h"

namespace pc::picture {

struct ConsoleFonts {
    GlyphFace face_8x16{16};  // for 80x25
    GlyphFace face_8x8{8};    // for 80x50
};

inline constexpr std::string_view tall_font_file = "default8x16.psf.gz";
inline constexpr std::string_view tall_font_package = "console-data";
inline constexpr std::string_view short_font_file = "Uni2-VGA8.psf.gz";
inline constexpr std::string_view short_font_package = "console-setup-linux";

// Where Debian, Arch and Fedora keep console fonts.
std::vector<std::filesystem::path> console_font_directories();

// The first directory that holds `file_name`.
std::optional<std::filesystem::path> find_console_font(
    std::string_view file_name, std::span<const std::filesystem::path> directories);

// Loads both faces from the first of `directories` that has each file. Throws
// std::runtime_error naming the missing file, the places searched and the Debian package that
// provides it, or the file that could not be read.
ConsoleFonts load_console_fonts(std::span<const std::filesystem::path> directories);
ConsoleFonts load_console_fonts();

}  // namespace pc::picture
