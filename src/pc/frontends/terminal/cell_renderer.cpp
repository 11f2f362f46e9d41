#include "pc/frontends/terminal/cell_renderer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "pc/cp437.h"
#include "pc/frontends/terminal/xterm_colours.h"

namespace pc {
namespace {

// Bracketing a frame in synchronized-output mode keeps terminals that know it from showing a
// half-drawn frame; others ignore the private mode.
constexpr const char* begin_frame = "\x1b[?2026h";
constexpr const char* end_frame = "\x1b[?2026l";
constexpr const char* hide_cursor = "\x1b[?25l";
constexpr const char* show_cursor = "\x1b[?25h";
// Default colours, cursor home, whole screen erased (in the default background).
constexpr const char* clear_screen = "\x1b[0m\x1b[H\x1b[2J";

void append_number(std::string& out, int value) {
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

}  // namespace

ColourDepth colour_depth_for(const char* colorterm) {
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        return ColourDepth::true_colour;
    }
    return ColourDepth::xterm256;
}

bool CellRenderer::printable(char32_t glyph) {
    if (glyph < 0x20 || (glyph >= 0x7F && glyph <= 0x9F)) return false;
    if (glyph >= 0xD800 && glyph <= 0xDFFF) return false;
    return glyph <= 0x10FFFF;
}

uint32_t CellRenderer::colour_key(Rgb8 colour) const {
    if (depth_ == ColourDepth::xterm256) return nearest_xterm256(colour);
    return 0x1000000u | (uint32_t{colour.red} << 16) | (uint32_t{colour.green} << 8) | colour.blue;
}

void CellRenderer::append_colour(char layer, Rgb8 colour) {
    out_ += layer;  // '3' foreground, '4' background
    if (depth_ == ColourDepth::xterm256) {
        out_ += "8;5;";
        append_number(out_, nearest_xterm256(colour));
        return;
    }
    out_ += "8;2;";
    append_number(out_, colour.red);
    out_ += ';';
    append_number(out_, colour.green);
    out_ += ';';
    append_number(out_, colour.blue);
}

void CellRenderer::move_to(int column, int row) {
    if (column == column_ && row == row_) return;
    out_ += "\x1b[";
    append_number(out_, row + 1);
    out_ += ';';
    append_number(out_, column + 1);
    out_ += 'H';
    column_ = column;
    row_ = row;
}

void CellRenderer::draw_cell(const TerminalCell& cell) {
    const char32_t glyph = printable(cell.glyph) ? cell.glyph : U' ';
    // A blank shows only its background, so its foreground need not be set.
    const uint32_t foreground = colour_key(cell.foreground);
    const uint32_t background = colour_key(cell.background);
    const bool set_foreground = glyph != U' ' && foreground != foreground_;
    const bool set_background = background != background_;
    if (set_foreground || set_background) {
        out_ += "\x1b[";
        if (set_foreground) append_colour('3', cell.foreground);
        if (set_foreground && set_background) out_ += ';';
        if (set_background) append_colour('4', cell.background);
        out_ += 'm';
        if (set_foreground) foreground_ = foreground;
        if (set_background) background_ = background;
    }
    append_utf8(out_, glyph);
    ++column_;
}

void CellRenderer::place_cursor(const TerminalGrid& grid) {
    const bool inside = grid.cursor_column >= 0 && grid.cursor_column < grid.columns &&
                        grid.cursor_row >= 0 && grid.cursor_row < grid.rows;
    if (grid.cursor_visible && inside) {
        // Always placed outright: after a glyph in the last column the terminal's own idea of
        // its cursor (a pending wrap) need not match the column counted here.
        out_ += "\x1b[";
        append_number(out_, grid.cursor_row + 1);
        out_ += ';';
        append_number(out_, grid.cursor_column + 1);
        out_ += 'H';
        column_ = grid.cursor_column;
        row_ = grid.cursor_row;
        if (!cursor_shown_) out_ += show_cursor;
        cursor_shown_ = true;
    } else if (cursor_shown_) {
        out_ += hide_cursor;
        cursor_shown_ = false;
    }
}

const std::string& CellRenderer::render(const TerminalGrid& grid) {
    out_.clear();
    const bool whole = full_redraw_ || grid.columns != drawn_.columns || grid.rows != drawn_.rows;

    if (whole) {
        out_ += begin_frame;
        out_ += hide_cursor;
        out_ += clear_screen;
        foreground_ = background_ = unknown_;
        column_ = row_ = unknown_position_;
        cursor_shown_ = false;
        for (int row = 0; row < grid.rows; ++row) {
            move_to(0, row);
            for (int column = 0; column < grid.columns; ++column) draw_cell(grid.at(column, row));
        }
        place_cursor(grid);
        out_ += end_frame;
        drawn_ = grid;
        full_redraw_ = false;
        return out_;
    }

    bool any_cell = false;
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            const TerminalCell& cell = grid.at(column, row);
            if (cell == drawn_.at(column, row)) continue;
            if (!any_cell) {
                out_ += begin_frame;
                if (cursor_shown_) out_ += hide_cursor;
                cursor_shown_ = false;
                any_cell = true;
            }
            move_to(column, row);
            draw_cell(cell);
        }
    }

    const bool cursor_changed = grid.cursor_visible != drawn_.cursor_visible ||
                                grid.cursor_column != drawn_.cursor_column ||
                                grid.cursor_row != drawn_.cursor_row;
    if (any_cell || cursor_changed) place_cursor(grid);
    if (any_cell) out_ += end_frame;
    drawn_ = grid;
    return out_;
}

const std::string& CellRenderer::render_lines(const TerminalGrid& grid, const std::vector<int>& row_lengths) {
    out_.clear();
    out_ += hide_cursor;
    // The screen is erased first, not each line after its cells: an erase right after a glyph in
    // the terminal's last column would take that glyph with it.
    out_ += "\x1b[0m\x1b[H\x1b[J";
    foreground_ = background_ = unknown_;
    const int rows = std::min(static_cast<int>(row_lengths.size()), grid.rows);
    for (int row = 0; row < rows; ++row) {
        const int length = std::clamp(row_lengths[static_cast<size_t>(row)], 0, grid.columns);
        for (int column = 0; column < length; ++column) draw_cell(grid.at(column, row));
        // Default colours before the line ends, or a scrolling terminal would fill the new line
        // with the last background.
        out_ += "\x1b[0m\r\n";
        foreground_ = background_ = unknown_;
    }
    cursor_shown_ = false;
    column_ = row_ = unknown_position_;
    full_redraw_ = true;
    return out_;
}

}  // namespace pc
