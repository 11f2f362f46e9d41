#pragma once
// Where decoded pixels go: the emulated screen, in the display mode chosen. Decoders hand over
// pixels in the server's coordinates; the sink places them through the session's view (server
// pixel (x, y) at cell (x - origin x, y - origin y)), turns each pixel value into a colour the
// session's display mode can show, and leaves out whatever falls off the screen. Pixel values are
// 8-bit: colour-map indices, or BGR233 true colour (session.true_colour).

#include <cstdint>
#include <string_view>

namespace rfb {

struct session;

// The pixels of one row of the desktop, from server column `x` on, in row `y`. Positions are
// wider than 16 bits: a rectangle may reach past the server's own coordinates.
void draw_pixel_run(session& session, int32_t x, int32_t y, std::string_view pixels);

// A rectangle of the desktop in one pixel value. Only what falls on the screen costs anything.
void fill_rectangle(session& session, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel);

// A rectangle of one value drawn over pixels of value `under` that the same server rectangle drew
// (RRE's and Hextile's subrectangles over their background): as fill_rectangle on the 1:1 screen;
// the overview counts it as a change of those pixels, not as more of the block.
void fill_rectangle_over(session& session, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t pixel,
                         uint8_t under);

// A server rectangle's drawing begins (every rectangle of an update, before its decoder draws).
void begin_rectangle(session& session);

// The desktop area at (from_x, from_y) copied to (to_x, to_y), from what the screen shows. False,
// with nothing drawn, when the source is not all on the screen at full size (off the view, or the
// overview): the caller then asks the server for the destination again, so the picture is never
// wrong.
bool copy_rectangle(session& session, int32_t from_x, int32_t from_y, int32_t width, int32_t height, int32_t to_x,
                    int32_t to_y);

// --- the screen itself, in cells counted from 0 in every mode (pixels, or text cells) ----------
// One cell in a colour the mode shows directly (a palette index, or one of the 16 colours).
void draw_screen_cell(const session& session, int32_t column, int32_t row, uint8_t colour);
// Cells in black (text mode: black blocks).
void blank_screen_area(const session& session, int32_t column, int32_t row, int32_t width, int32_t height);
// A block of cells moved as a blitter moves it (parts off the screen left out).
void copy_screen_cells(const session& session, int32_t column, int32_t row, int32_t width, int32_t height,
                       int32_t to_column, int32_t to_row);

// Whether any part of the desktop area is on the screen: an area that is not needs no pixels.
bool shows_any_of(const session& session, int32_t x, int32_t y, int32_t width, int32_t height);

// After the desktop has taken a new size (session.desktop_width and desktop_height):
// whatever of the 1:1 view lies past its new right or bottom edge is blanked (pixel value 0), so no
// pixel of the old desktop stays there.
void blank_beyond_desktop(session& session);

}  // namespace rfb
