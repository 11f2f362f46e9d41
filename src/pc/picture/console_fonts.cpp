/*
 * Turns two console font files into the faces text is drawn with. Both files are located before
 * either is parsed, so a missing one is reported ahead of a damaged one, and each is searched for
 * separately, so they may come from different directories. The tall face is built first because
 * the short one borrows from it the glyphs its own font lacks.
 */
#include "pc/picture/console_fonts.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace pc::picture {

namespace {

std::filesystem::path locate(std::string_view file_name, std::string_view package,
                             std::span<const std::filesystem::path> directories) {
    if (auto found = find_console_font(file_name, directories)) return *found;
    std::string searched;
    for (const auto& directory : directories) {
        if (!searched.empty()) searched += ", ";
        searched += directory.string();
    }
    throw std::runtime_error("cannot find the console font " + std::string(file_name) + " (looked in " +
                             searched + "); install the Debian package " + std::string(package));
}

}  // namespace

std::vector<std::filesystem::path> console_font_directories() {
    return {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts", "/lib/kbd/consolefonts",
            "/usr/lib/kbd/consolefonts"};
}

std::optional<std::filesystem::path> find_console_font(
    std::string_view file_name, std::span<const std::filesystem::path> directories) {
    for (const auto& directory : directories) {
        std::filesystem::path candidate = directory / file_name;
        // With an error_code, a directory that is absent or cannot be read counts as not holding
        // the file and the search goes on, where the other overload could throw.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

ConsoleFonts load_console_fonts(std::span<const std::filesystem::path> directories) {
    const auto tall_path = locate(tall_font_file, tall_font_package, directories);
    const auto short_path = locate(short_font_file, short_font_package, directories);
    ConsoleFonts fonts;
    const PsfFont tall = load_psf(tall_path);
    if (tall.height != 16) {
        throw std::runtime_error(tall_path.string() + ": glyphs are not 16 rows tall");
    }
    fonts.face_8x16 = face_in_cp437_order(tall);
    const PsfFont short_font = load_psf(short_path);
    if (short_font.height != 8) {
        throw std::runtime_error(short_path.string() + ": glyphs are not 8 rows tall");
    }
    // PSF tables are optional, but this font is addressed only through its table; with an empty
    // one, no glyph of its own would be found.
    if (short_font.glyph_of.empty()) {
        throw std::runtime_error(short_path.string() + ": no Unicode table");
    }
    // Needs face_8x16 already filled, since missing glyphs are scaled from it during this call.
    fonts.face_8x8 = face_by_unicode(short_font, &fonts.face_8x16);
    return fonts;
}

ConsoleFonts load_console_fonts() {
    const auto directories = console_font_directories();
    return load_console_fonts(directories);
}

}  // namespace pc::picture
