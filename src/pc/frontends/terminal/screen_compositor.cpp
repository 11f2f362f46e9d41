#include "pc/frontends/terminal/screen_compositor.h"

#include <algorithm>
#include <array>

#include "pc/cp437.h"

namespace pc {
namespace {

constexpr char32_t upper_half_block = U'\u2580';

// A tenth of a source pixel: far enough into the pixel that a driver position computed from the
// fraction lands on that pixel whether the driver rounds to the nearest unit or cuts the fraction.
constexpr double into_pixel = 0.1;

// The first shown index of a window of `shown` out of `total` that keeps `cursor` in view,
// preferring the start.
int window_start(int total, int shown, int cursor) {
    if (shown >= total || cursor < shown) return 0;
    return std::min(cursor - shown + 1, total - shown);
}

std::array<Rgb8, 256> terminal_palette(const Vga& vga) {
    std::array<Rgb8, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = to_rgb8(vga.palette()[i]);
    return colours;
}

ScreenLayout text_layout(const TextScreen& text, TerminalSize size) {
    ScreenLayout layout;
    layout.kind = ScreenLayout::Kind::text;
    layout.source_width = TextScreen::columns;
    layout.source_height = text.rows();
    layout.columns = std::min(layout.source_width, size.columns);
    layout.rows = std::min(layout.source_height, size.rows);
    layout.first_column = window_start(layout.source_width, layout.columns, text.cursor_column() - 1);
    layout.first_row = window_start(layout.source_height, layout.rows, text.cursor_row() - 1);
    return layout;
}

ScreenLayout half_block_layout(int width, int height, TerminalSize size) {
    ScreenLayout layout;
    layout.kind = ScreenLayout::Kind::half_blocks;
    layout.source_width = width;
    layout.source_height = height;
    const int room_x = size.columns;
    const int room_y = 2 * size.rows;  // pixel rows
    if (width <= room_x && height <= room_y) {
        layout.columns = width;
        layout.pixel_rows = height;
    } else if (static_cast<long>(room_x) * height <= static_cast<long>(room_y) * width) {
        // The width limits the factor.
        layout.columns = room_x;
        layout.pixel_rows = std::max(1, static_cast<int>(static_cast<long>(height) * room_x / width));
    } else {
        layout.pixel_rows = room_y;
        layout.columns = std::max(1, static_cast<int>(static_cast<long>(width) * room_y / height));
    }
    layout.rows = (layout.pixel_rows + 1) / 2;
    return layout;
}

void compose_text(const TextScreen& text, const std::array<Rgb8, 256>& colours,
                  const ScreenLayout& layout, TerminalGrid& grid) {
    for (int row = 0; row < layout.rows; ++row) {
        for (int column = 0; column < layout.columns; ++column) {
            const Cell& source = text.cell(layout.first_row + row + 1, layout.first_column + column + 1);
            TerminalCell& cell = grid.at(column, row);
            cell.glyph = source.character == 0 ? U' ' : cp437_to_unicode[source.character];
            cell.foreground = colours[source.attribute & 0x0F];
            cell.background = colours[(source.attribute >> 4) & 0x07];
        }
    }
    grid.cursor_visible = text.cursor_visible();
    grid.cursor_column = text.cursor_column() - 1 - layout.first_column;
    grid.cursor_row = text.cursor_row() - 1 - layout.first_row;
}

// Draws a picture of source pixels, read through `pixel(x, y)`, with half blocks.
template <typename PixelColour>
void compose_half_blocks(const ScreenLayout& layout, TerminalGrid& grid, PixelColour pixel) {
    std::vector<int> source_columns(static_cast<size_t>(layout.columns));
    for (int column = 0; column < layout.columns; ++column) {
        source_columns[static_cast<size_t>(column)] = layout.source_x(column);
    }
    for (int row = 0; row < layout.rows; ++row) {
        const int upper_y = layout.source_y(2 * row);
        const bool has_lower = 2 * row + 1 < layout.pixel_rows;
        const int lower_y = has_lower ? layout.source_y(2 * row + 1) : 0;
        for (int column = 0; column < layout.columns; ++column) {
            const int x = source_columns[static_cast<size_t>(column)];
            const Rgb8 upper = pixel(x, upper_y);
            const Rgb8 lower = has_lower ? pixel(x, lower_y) : Rgb8{};
            TerminalCell& cell = grid.at(column, row);
            // Two equal halves are a blank in that colour: fewer colour changes to send.
            cell.glyph = upper == lower ? U' ' : upper_half_block;
            cell.foreground = upper;
            cell.background = lower;
        }
    }
    grid.cursor_visible = false;
    grid.cursor_column = 0;
    grid.cursor_row = 0;
}

}  // namespace

int ScreenLayout::source_x(int column) const {
    if (kind == Kind::text) return first_column + column;
    // The source pixel under the centre of the drawn one.
    return static_cast<int>((2L * column + 1) * source_width / (2L * columns));
}

int ScreenLayout::source_y(int pixel_row) const {
    if (kind == Kind::text) return first_row + pixel_row;
    return static_cast<int>((2L * pixel_row + 1) * source_height / (2L * pixel_rows));
}

Rgb8 to_rgb8(Rgb6 colour) {
    return {dac_to_8bit(colour.red), dac_to_8bit(colour.green), dac_to_8bit(colour.blue)};
}

ScreenLayout plan_layout(const TextScreen& text, const Vga& vga, TerminalSize size, bool whole_text) {
    size.columns = std::max(1, size.columns);
    size.rows = std::max(1, size.rows);
    switch (vga.mode()) {
        case VideoMode::mode13:
        case VideoMode::mode12:
            if (!whole_text) return half_block_layout(vga.width(), vga.height(), size);
            break;
        case VideoMode::text:
            if (!whole_text && text.rows() > 25 && size.rows < text.rows()) {
                return half_block_layout(TextScreen::columns, text.rows(), size);
            }
            break;
    }
    if (whole_text) size = {TextScreen::columns, text.rows()};
    return text_layout(text, size);
}

void compose(const TextScreen& text, const Vga& vga, const ScreenLayout& layout, TerminalGrid& grid) {
    grid.resize(layout.columns, layout.rows);
    const std::array<Rgb8, 256> colours = terminal_palette(vga);
    if (layout.kind == ScreenLayout::Kind::text) {
        compose_text(text, colours, layout, grid);
    } else if (vga.mode() != VideoMode::text) {
        compose_half_blocks(layout, grid, [&](int x, int y) { return colours[vga.pixel(x, y)]; });
    } else {
        compose_half_blocks(layout, grid, [&](int x, int y) {
            const Cell& cell = text.cell(y + 1, x + 1);
            return is_blank_character(cell.character) ? colours[(cell.attribute >> 4) & 0x07]
                                                      : colours[cell.attribute & 0x0F];
        });
    }
}

PointerFraction pointer_fraction(const ScreenLayout& layout, int column, int row) {
    const int c = std::clamp(column - 1, 0, layout.columns - 1);
    const int r = std::clamp(row - 1, 0, layout.rows - 1);
    int source_x = layout.source_x(c);
    // A report names a whole cell; of a half-block cell its upper pixel stands for it.
    int source_y = layout.kind == ScreenLayout::Kind::text ? layout.source_y(r) : layout.source_y(2 * r);
    if (layout.kind == ScreenLayout::Kind::half_blocks) {
        // The picture's edge cells stand for the screen's edge pixels, which a scaled picture (and
        // the upper pixel of the last row) may not draw: a pointer at the picture's edge is at the
        // screen's edge, where the viewer moves its view.
        if (c == 0) source_x = 0;
        if (c == layout.columns - 1) source_x = layout.source_width - 1;
        if (r == 0) source_y = 0;
        if (r == layout.rows - 1) source_y = layout.source_height - 1;
    }
    return {(source_x + into_pixel) / layout.source_width, (source_y + into_pixel) / layout.source_height};
}

int last_non_blank_row(const TextScreen& text) {
    for (int row = text.rows(); row >= 1; --row) {
        if (last_non_blank_column(text, row) > 0) return row;
    }
    return 0;
}

int last_non_blank_column(const TextScreen& text, int row) {
    for (int column = TextScreen::columns; column >= 1; --column) {
        const Cell& cell = text.cell(row, column);
        if (!is_blank_character(cell.character) || (cell.attribute & 0x70) != 0) return column;
    }
    return 0;
}

}  // namespace pc
