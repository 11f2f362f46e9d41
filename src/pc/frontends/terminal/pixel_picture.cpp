/*
 * Works out how large a VGA picture can be drawn on a terminal, resamples it to that size and maps
 * terminal pixels back to the emulated screen. The results feed each other: the geometry bounds
 * the layout, and the layout's source mapping serves both the scaling and the pointer, so a
 * pointer position refers to the source pixel drawn there. Nothing is kept between calls.
 */
#include "pc/frontends/terminal/pixel_picture.h"

#include <algorithm>

namespace pc {
namespace {

constexpr int default_cell_width = 10;
constexpr int default_cell_height = 20;
// One sixel band: the picture ends at least this far above the free last row.
constexpr int sixel_band = 6;
constexpr double into_pixel = 0.1;
// Bounds on what a terminal (or the kernel) may claim, so that a wrong answer cannot make the
// picture take unbounded memory: cells no larger than this, a picture no larger than 4K across.
constexpr int max_cell_size = 256;
constexpr int max_width = 4096;
constexpr int max_height = 3072;

}  // namespace

PixelGeometry pixel_geometry(const TerminalAnswers& answers, TerminalSize cells, int kernel_width,
                             int kernel_height, bool sixel) {
    PixelGeometry geometry;
    const int columns = std::max(1, cells.columns);
    const int rows = std::max(1, cells.rows);
    if (answers.cell_width > 0 && answers.cell_height > 0) {
        geometry.cell_width = answers.cell_width;
        geometry.cell_height = answers.cell_height;
    } else if (answers.text_area_width >= columns && answers.text_area_height >= rows) {
        // The condition guarantees at least one pixel per cell, so the quotient cannot be 0. It
        // rounds down: 1290 pixels over 128 columns count as 10 each.
        geometry.cell_width = answers.text_area_width / columns;
        geometry.cell_height = answers.text_area_height / rows;
    } else if (kernel_width >= columns && kernel_height >= rows) {
        geometry.cell_width = kernel_width / columns;
        geometry.cell_height = kernel_height / rows;
    } else {
        geometry.cell_width = default_cell_width;
        geometry.cell_height = default_cell_height;
    }
    geometry.cell_width = std::clamp(geometry.cell_width, 1, max_cell_size);
    geometry.cell_height = std::clamp(geometry.cell_height, 1, max_cell_size);
    geometry.width = std::min(max_width, columns * geometry.cell_width);
    // With 24 rows of 20 pixels this is 23 * 20 - 6 = 454. A single row would give a negative
    // height, which becomes 0.
    geometry.height = std::clamp((rows - 1) * geometry.cell_height - sixel_band, 0, max_height);
    if (sixel && answers.sixel_max_width > 0) geometry.width = std::min(geometry.width, answers.sixel_max_width);
    if (sixel && answers.sixel_max_height > 0) {
        geometry.height = std::min(geometry.height, answers.sixel_max_height);
    }
    return geometry;
}

PixelLayout plan_pixels(int source_width, int source_height, const PixelGeometry& geometry) {
    PixelLayout layout;
    layout.source_width = source_width;
    layout.source_height = source_height;
    layout.cell_width = std::max(1, geometry.cell_width);
    layout.cell_height = std::max(1, geometry.cell_height);
    const int base_width = source_width;
    // The drawn height follows from the width alone, so 320x200 has a 320x240 base. In a room of
    // 800x454 its factor is min(2, 1) = 1, while a 640x480 base gets 0 and is shrunk below.
    const int base_height = source_width * 3 / 4;
    const int factor = base_width > 0 && base_height > 0
                           ? std::min(geometry.width / base_width, geometry.height / base_height)
                           : 0;
    if (factor >= 1) {
        layout.width = base_width * factor;
        layout.height = base_height * factor;
    } else {
        // For that 800x454 room this gives 605x453. The floor of 1 matters because source_x and
        // source_y divide by these sizes.
        layout.width = std::max(1, std::min(geometry.width, geometry.height * 4 / 3));
        layout.height = std::max(1, layout.width * 3 / 4);
    }
    // Rounded up, since a partly covered cell is still covered: 605 pixels in cells of 10 take 61
    // columns.
    layout.columns = (layout.width + layout.cell_width - 1) / layout.cell_width;
    layout.rows = (layout.height + layout.cell_height - 1) / layout.cell_height;
    return layout;
}

void scale_picture(const Vga& vga, const PixelLayout& layout, std::vector<uint8_t>& out) {
    out.resize(static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height));
    std::vector<int> columns(static_cast<size_t>(layout.width));
    // The horizontal mapping is the same for each row, so its divisions are done once. The layout
    // must have been planned for the VGA's current size, or the source positions could fall
    // outside its pixels.
    for (int x = 0; x < layout.width; ++x) columns[static_cast<size_t>(x)] = layout.source_x(x);
    const std::span<const uint8_t> pixels = vga.pixels();
    uint8_t* at = out.data();
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t* row = pixels.data() + static_cast<size_t>(layout.source_y(y)) * static_cast<size_t>(vga.width());
        for (const int x : columns) *at++ = row[x];
    }
}

PointerFraction pixel_pointer_fraction(const PixelLayout& layout, int x, int y) {
    // A default layout has no size; returning here avoids an inverted clamp range and a division
    // by zero.
    if (layout.width <= 0 || layout.height <= 0) return {};
    const int source_x = layout.source_x(std::clamp(x, 0, layout.width - 1));
    const int source_y = layout.source_y(std::clamp(y, 0, layout.height - 1));
    return {(source_x + into_pixel) / layout.source_width, (source_y + into_pixel) / layout.source_height};
}

}  // namespace pc
