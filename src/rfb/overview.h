#pragma once
// The scaled overview's drawing: each screen cell shows the average colour of the block of desktop
// pixels it covers, as the nearest colour the display mode can show. Cells keep their average, so
// a rectangle that covers part of a block changes the cell by its share of the block (the rest of
// the block is taken to be as the cell shows it), and only the cells a rectangle covers are drawn.

#include <cstdint>
#include <string_view>
#include <vector>

#include "rfb/true_colour.h"

namespace rfb {

struct overview_state {
    struct average {
        float red = 0, green = 0, blue = 0;
    };
    std::vector<average> cells;  // screen_columns() x screen_rows(), row by row
};
inline overview_state overview;

// Every cell black, as the screen is when the overview starts.
void reset_overview();

// Desktop pixels into the overview: a row of pixel values from (x, y); a rectangle of one value.
void overview_draw_run(int32_t x, int32_t y, std::string_view pixels);
void overview_fill(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel);

}  // namespace rfb
