#pragma once
// The scaled overview's drawing: each screen cell shows the average colour of the block of desktop
// pixels it covers, as the nearest colour the display mode can show. The desktop's pixels are not
// kept, only each cell's average of the pixels of its block drawn so far and how many those are.
// The pixels one server rectangle draws in a block add up (its rows arrive one by one, its tiles
// one after another); they fill the part of the block not drawn yet first, and beyond it replace
// pixels taken to be of the cell's average before that rectangle. So a block drawn whole by one
// rectangle, or by several side by side, shows exactly its average, and a later rectangle over part
// of it replaces that part's share. Only the cells a rectangle covers are drawn; a block no pixel
// has reached shows black.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rfb/true_colour.h"

namespace rfb {

struct overview_state {
    struct colour_sum {
        float red = 0, green = 0, blue = 0;
    };
    struct cell {
        colour_sum before;          // the average of the pixels drawn before the last rectangle here
        uint32_t before_count = 0;  // ... and how many of the block's pixels those are
        colour_sum drawn;           // the sum of the colours that rectangle drew in the block
        uint32_t drawn_count = 0;   // ... and how many pixels
        uint32_t rectangle = 0;     // which rectangle that was (0: none yet)
        uint8_t shown = 0;          // the colour on the screen (0 once blanked)
    };
    std::vector<cell> cells;  // the screen's columns x rows, row by row
    uint32_t rectangle = 1;   // the server rectangle being drawn
    // Where each cell's block starts along each axis (one more for the end), for the geometry and
    // desktop size they were made for.
    std::vector<int32_t> column_starts, row_starts;
    int32_t made_for_width = 0, made_for_height = 0, made_for_columns = 0, made_for_rows = 0;
};

struct session;

// Every cell black, as the screen is when the overview starts.
void reset_overview(session& session);

// A server rectangle's drawing begins: what it draws replaces what the blocks held before it.
void overview_begin_rectangle(session& session);

// Desktop pixels into the overview: a row of pixel values from (x, y); a rectangle of one value,
// with `under` the value of the pixels it paints over when they are the current rectangle's own (a
// subrectangle over its background), else none.
void overview_draw_run(session& session, int32_t x, int32_t y, std::string_view pixels);
void overview_fill(session& session, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel,
                   std::optional<uint8_t> under = std::nullopt);

}  // namespace rfb
