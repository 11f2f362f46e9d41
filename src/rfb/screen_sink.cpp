// Pixels onto the emulated screen: in the graphics modes a piece of a row at a time as one run
// (plot_row leaves out points off the screen, as plot does), so a pixel costs a copy rather than a
// call; in text mode one block character per cell.

#include "rfb/screen_sink.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "client/client_state.h"
#include "platform/platform.h"
#include "rfb/overview.h"
#include "rfb/true_colour.h"
#include "rfb/view.h"

namespace rfb {
namespace {

// The last text row and column a pixel cell may be drawn in.
constexpr int32_t text_rows = 50;
constexpr int32_t text_columns = 80;
constexpr char solid_block = '\xDB';  // code page 437 byte 219

// A colour-map index on the 16 colours of mode 12h: index / 17 to the nearest whole number (no
// byte falls exactly halfway, so adding half the divisor before the division is exact).
constexpr uint8_t vga16_colour(uint8_t index) { return static_cast<uint8_t>((2 * index + 17) / 34); }

// The same in a form the compiler turns into vector code for a whole row: a multiplication and
// a shift in 16 bits instead of a division.
constexpr uint8_t vga16_colour_fast(uint8_t index) {
    return static_cast<uint8_t>((static_cast<uint16_t>(index) * 15 + 135) >> 8);
}
static_assert([] {
    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<uint8_t>(i);
        if (vga16_colour_fast(index) != vga16_colour(index)) return false;
    }
    return true;
}());
// On the 16 text colours: the integer part of index / 17.
int text_colour(uint8_t index) { return index / 17; }

// vga16_colour_fast of a block of bytes, written out in steps (widen, multiply and add, narrow)
// over a fixed number of bytes so that the compiler makes vector code of it at -O2.
constexpr size_t vga16_block = 16;
void vga16_colours_of_block(const char* bytes, uint8_t* colours) {
    uint16_t wide[vga16_block];
    for (size_t k = 0; k < vga16_block; ++k) wide[k] = static_cast<uint8_t>(bytes[k]);
    for (size_t k = 0; k < vga16_block; ++k) wide[k] = static_cast<uint16_t>(wide[k] * 15 + 135);
    for (size_t k = 0; k < vga16_block; ++k) colours[k] = static_cast<uint8_t>(wide[k] >> 8);
}

// Mode 12h: the colours for a piece of the row at a time, in room that is there already, each
// piece handed over as one run of pixels. True colour takes the nearest of the 16 colours.
void draw_vga16_pixels(std::string_view pixels, int32_t column, int32_t row) {
    std::array<uint8_t, 1024> colours;
    const bool true_colour = client::control.true_colour;
    const std::array<uint8_t, 256>& nearest = bgr233_standard_colours();
    while (!pixels.empty()) {
        const size_t count = std::min(pixels.size(), colours.size());
        size_t i = 0;
        if (true_colour) {
            for (; i < count; ++i) colours[i] = nearest[static_cast<uint8_t>(pixels[i])];
        }
        for (; i + vga16_block <= count; i += vga16_block) {
            vga16_colours_of_block(pixels.data() + i, colours.data() + i);
        }
        for (; i < count; ++i) colours[i] = vga16_colour_fast(static_cast<uint8_t>(pixels[i]));
        platform::plot_row(column, row, colours.data(), count);
        column += static_cast<int32_t>(count);
        pixels.remove_prefix(count);
    }
}

void draw_text_cells(std::string_view pixels, int32_t column, int32_t row) {
    if (row < 1 || row > text_rows) return;
    static const byte_string block(1, solid_block);
    const bool true_colour = client::control.true_colour;
    const std::array<uint8_t, 256>& nearest = bgr233_standard_colours();
    for (const char p : pixels) {
        if (column >= 1 && column <= text_columns) {
            const auto pixel = static_cast<uint8_t>(p);
            platform::locate(row, column);
            platform::set_colour(true_colour ? nearest[pixel] : text_colour(pixel), 0);
            platform::print_text(block);
        }
        ++column;
    }
}

// The screen's extent in the coordinates its drawing uses: pixels from 0 in the graphics modes,
// cells from 1 in text mode.
struct screen_extent {
    int32_t first_column, first_row, last_column, last_row;
};

screen_extent extent() {
    if (client::control.display_mode == client::mode_text) return {1, 1, text_columns, text_rows};
    return {0, 0, client::control.screen_width - 1, client::control.screen_height - 1};
}

}  // namespace

void fill_rectangle(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel) {
    if (width <= 0 || height <= 0) return;
    if (view.overview) {
        overview_fill(x, y, width, height, pixel);
        return;
    }
    const screen_extent screen = extent();
    // The rows and columns of it that fall on the screen, in the desktop's coordinates.
    const int32_t column = x - client::control.view_offset_x;
    const int32_t row = y + client::control.view_offset_y;
    const int32_t first_column = std::max(column, screen.first_column);
    const int32_t last_column = std::min(column + width - 1, screen.last_column);
    const int32_t first_row = std::max(row, screen.first_row);
    const int32_t last_row = std::min(row + height - 1, screen.last_row);
    if (first_column > last_column || first_row > last_row) return;
    const byte_string run(static_cast<size_t>(last_column - first_column + 1), static_cast<char>(pixel));
    const int32_t run_x = first_column + client::control.view_offset_x;
    for (int32_t r = first_row; r <= last_row; ++r) draw_pixel_run(run_x, r - client::control.view_offset_y, run);
}

void fill_rectangle_over(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel, uint8_t under) {
    if (view.overview) {
        if (width > 0 && height > 0) overview_fill(x, y, width, height, pixel, under);
        return;
    }
    fill_rectangle(x, y, width, height, pixel);
}

void begin_rectangle() {
    if (view.overview) overview_begin_rectangle();
}

bool copy_rectangle(int32_t from_x, int32_t from_y, int32_t width, int32_t height, int32_t to_x,
                    int32_t to_y) {
    if (width <= 0 || height <= 0) return true;
    if (view.overview) return false;
    const screen_extent screen = extent();
    const int32_t column = from_x - client::control.view_offset_x;
    const int32_t row = from_y + client::control.view_offset_y;
    if (column < screen.first_column || row < screen.first_row || column + width - 1 > screen.last_column ||
        row + height - 1 > screen.last_row) {
        return false;
    }
    platform::copy_screen_area(column, row, width, height, to_x - client::control.view_offset_x,
                               to_y + client::control.view_offset_y);
    return true;
}

bool shows_any_of(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    // The overview shows all of the desktop.
    if (view.overview) {
        return x < client::control.desktop_width && y < client::control.desktop_height && x + width > 0 &&
               y + height > 0;
    }
    const screen_extent screen = extent();
    const int32_t column = x - client::control.view_offset_x;
    const int32_t row = y + client::control.view_offset_y;
    return column <= screen.last_column && column + width - 1 >= screen.first_column &&
           row <= screen.last_row && row + height - 1 >= screen.first_row;
}

void blank_beyond_desktop() {
    // Far enough to reach past every screen from any desktop size.
    constexpr int32_t beyond = 1 << 17;
    const int32_t width = client::control.desktop_width;
    const int32_t height = client::control.desktop_height;
    fill_rectangle(width, -beyond, beyond, 2 * beyond, 0);
    fill_rectangle(-beyond, height, beyond + width, beyond, 0);
}

void draw_pixel_run(int32_t x, int32_t y, std::string_view pixels) {
    if (view.overview) {
        overview_draw_run(x, y, pixels);
        return;
    }
    const int32_t column = x - client::control.view_offset_x;
    const int32_t row = y + client::control.view_offset_y;
    switch (client::control.display_mode) {
        case client::mode_vga256:
            platform::plot_row(column, row, reinterpret_cast<const uint8_t*>(pixels.data()),
                               pixels.size());
            break;
        case client::mode_vga16:
            draw_vga16_pixels(pixels, column, row);
            break;
        case client::mode_text:
            draw_text_cells(pixels, column, row);
            break;
        default:
            break;
    }
}

void draw_screen_cell(int32_t column, int32_t row, uint8_t colour) {
    if (client::control.display_mode == client::mode_text) {
        if (row < 0 || row >= text_rows || column < 0 || column >= text_columns) return;
        static const byte_string block(1, solid_block);
        platform::locate(row + 1, column + 1);
        platform::set_colour(colour, 0);
        platform::print_text(block);
        return;
    }
    platform::plot_row(column, row, &colour, 1);
}

void blank_screen_area(int32_t column, int32_t row, int32_t width, int32_t height) {
    const int32_t right = std::min(column + width, screen_columns());
    const int32_t bottom = std::min(row + height, screen_rows());
    column = std::max(column, 0);
    row = std::max(row, 0);
    if (column >= right || row >= bottom) return;
    if (client::control.display_mode == client::mode_text) {
        for (int32_t r = row; r < bottom; ++r)
            for (int32_t c = column; c < right; ++c) draw_screen_cell(c, r, 0);
        return;
    }
    const std::vector<uint8_t> black(static_cast<size_t>(right - column), 0);
    for (int32_t r = row; r < bottom; ++r) platform::plot_row(column, r, black.data(), black.size());
}

void copy_screen_cells(int32_t column, int32_t row, int32_t width, int32_t height, int32_t to_column,
                       int32_t to_row) {
    const int32_t base = client::control.display_mode == client::mode_text ? 1 : 0;
    platform::copy_screen_area(column + base, row + base, width, height, to_column + base, to_row + base);
}

}  // namespace rfb
