// Pixels onto the emulated screen: in the graphics modes a piece of a row at a time as one run
// (plot_row leaves out points off the screen, as plot does), so a pixel costs a copy rather than a
// call; in text mode one block character per cell.

#include "rfb/screen_sink.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "platform/platform.h"
#include "rfb/overview.h"
#include "rfb/session.h"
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
void draw_vga16_pixels(bool true_colour, std::string_view pixels, int32_t column, int32_t row) {
    std::array<uint8_t, 1024> colours;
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

// Cells counted from 0, as everywhere here; the text screen's own count starts at 1.
void draw_text_cells(bool true_colour, std::string_view pixels, int32_t column, int32_t row) {
    if (row < 0 || row >= text_rows) return;
    static const byte_string block(1, solid_block);
    const std::array<uint8_t, 256>& nearest = bgr233_standard_colours();
    for (const char p : pixels) {
        if (column >= 0 && column < text_columns) {
            const auto pixel = static_cast<uint8_t>(p);
            platform::locate(row + 1, column + 1);
            platform::set_colour(true_colour ? nearest[pixel] : text_colour(pixel), 0);
            platform::print_text(block);
        }
        ++column;
    }
}

// The screen's extent, in cells counted from 0.
struct screen_extent {
    int32_t last_column, last_row;
};

screen_extent extent(const session& session) { return {session.screen_width - 1, session.screen_height - 1}; }

// Where a desktop pixel falls on the screen (in the 1:1 view).
screen_point placed(const session& session, int32_t x, int32_t y) {
    return {x - session.view.origin.x, y - session.view.origin.y};
}

}  // namespace

void fill_rectangle(session& session, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel) {
    if (width <= 0 || height <= 0) return;
    if (session.view.overview) {
        overview_fill(session, x, y, width, height, pixel);
        return;
    }
    const screen_extent screen = extent(session);
    // The rows and columns of it that fall on the screen.
    const screen_point at = placed(session, x, y);
    const int32_t first_column = std::max(at.column, 0);
    const int32_t last_column = std::min(at.column + width - 1, screen.last_column);
    const int32_t first_row = std::max(at.row, 0);
    const int32_t last_row = std::min(at.row + height - 1, screen.last_row);
    if (first_column > last_column || first_row > last_row) return;
    const byte_string run(static_cast<size_t>(last_column - first_column + 1), static_cast<char>(pixel));
    const int32_t run_x = first_column + session.view.origin.x;
    for (int32_t r = first_row; r <= last_row; ++r) draw_pixel_run(session, run_x, r + session.view.origin.y, run);
}

void fill_rectangle_over(session& session, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel,
                         uint8_t under) {
    if (session.view.overview) {
        if (width > 0 && height > 0) overview_fill(session, x, y, width, height, pixel, under);
        return;
    }
    fill_rectangle(session, x, y, width, height, pixel);
}

void begin_rectangle(session& session) {
    if (session.view.overview) overview_begin_rectangle(session);
}

bool copy_rectangle(session& session, int32_t from_x, int32_t from_y, int32_t width, int32_t height, int32_t to_x,
                    int32_t to_y) {
    if (width <= 0 || height <= 0) return true;
    if (session.view.overview) return false;
    const screen_extent screen = extent(session);
    const screen_point from = placed(session, from_x, from_y);
    if (from.column < 0 || from.row < 0 || from.column + width - 1 > screen.last_column ||
        from.row + height - 1 > screen.last_row) {
        return false;
    }
    const screen_point to = placed(session, to_x, to_y);
    copy_screen_cells(session, from.column, from.row, width, height, to.column, to.row);
    return true;
}

bool shows_any_of(const session& session, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    // The overview shows all of the desktop.
    if (session.view.overview) {
        return x < session.desktop_width && y < session.desktop_height && x + width > 0 && y + height > 0;
    }
    const screen_extent screen = extent(session);
    const screen_point at = placed(session, x, y);
    return at.column <= screen.last_column && at.column + width - 1 >= 0 && at.row <= screen.last_row &&
           at.row + height - 1 >= 0;
}

void blank_beyond_desktop(session& session) {
    // Far enough to reach past every screen from any desktop size.
    constexpr int32_t beyond = 1 << 17;
    const int32_t width = session.desktop_width;
    const int32_t height = session.desktop_height;
    fill_rectangle(session, width, -beyond, beyond, 2 * beyond, 0);
    fill_rectangle(session, -beyond, height, beyond + width, beyond, 0);
}

void draw_pixel_run(session& session, int32_t x, int32_t y, std::string_view pixels) {
    if (session.view.overview) {
        overview_draw_run(session, x, y, pixels);
        return;
    }
    const screen_point at = placed(session, x, y);
    switch (session.mode) {
        case display_mode::vga256:
            platform::plot_row(at.column, at.row, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size());
            break;
        case display_mode::vga16:
            draw_vga16_pixels(session.true_colour, pixels, at.column, at.row);
            break;
        case display_mode::text:
            draw_text_cells(session.true_colour, pixels, at.column, at.row);
            break;
        case display_mode::none:
            break;
    }
}

void draw_screen_cell(const session& session, int32_t column, int32_t row, uint8_t colour) {
    if (session.mode == display_mode::text) {
        if (row < 0 || row >= text_rows || column < 0 || column >= text_columns) return;
        static const byte_string block(1, solid_block);
        platform::locate(row + 1, column + 1);
        platform::set_colour(colour, 0);
        platform::print_text(block);
        return;
    }
    platform::plot_row(column, row, &colour, 1);
}

void blank_screen_area(const session& session, int32_t column, int32_t row, int32_t width, int32_t height) {
    const int32_t right = std::min(column + width, screen_columns(session));
    const int32_t bottom = std::min(row + height, screen_rows(session));
    column = std::max(column, 0);
    row = std::max(row, 0);
    if (column >= right || row >= bottom) return;
    if (session.mode == display_mode::text) {
        for (int32_t r = row; r < bottom; ++r)
            for (int32_t c = column; c < right; ++c) draw_screen_cell(session, c, r, 0);
        return;
    }
    const std::vector<uint8_t> black(static_cast<size_t>(right - column), 0);
    for (int32_t r = row; r < bottom; ++r) platform::plot_row(column, r, black.data(), black.size());
}

void copy_screen_cells(const session& session, int32_t column, int32_t row, int32_t width, int32_t height,
                       int32_t to_column, int32_t to_row) {
    // The text screen counts its cells from 1.
    const int32_t base = session.mode == display_mode::text ? 1 : 0;
    platform::copy_screen_area(column + base, row + base, width, height, to_column + base, to_row + base);
}

}  // namespace rfb
