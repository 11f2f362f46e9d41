#pragma once
// What vnc_test_server's picture (support/peers/test_picture.h) must look like on the client's
// screen in each display mode, as 0xRRGGBB for each emulated pixel (or text cell): the window
// tests sample the window with these, the snapshot tests compare the PNG files with them.
//
// The client asks for the screen's size of the server's area from (0, 0) and draws server pixel
// (X, Y) at column X, row Y (text: the cell at column X, row Y, counting from 0).

#include <cstdint>

namespace test_support {

// The 16 standard PC colours as 8-bit components (6-bit 0, 21, 42, 63 are 0, 85, 170, 255).
std::uint32_t standard_colour(int index);

// The colour a pixel of colour-map index `index` shows in mode 13h once the server's BGR233 colour
// map is in the palette.
std::uint32_t mode13h_colour(std::uint8_t index);

// Mode 13h, 320x200: the server's BGR233 colour map in the palette. Places past the server's
// desktop are never drawn and keep colour 0, black in that map.
std::uint32_t mode13h_pixel(int column, int row, int server_width, int server_height);
// Mode 12h, 640x480: colour-map index p becomes standard colour p / 17 to the nearest integer.
std::uint32_t mode12h_pixel(int column, int row, int server_width, int server_height);
// 80x50 text, by cell (from 0): a block in colour p / 17 cut to its integer part. Cells no pixel
// reaches (past the server's desktop) keep the screen's first fill, blocks in colour 7.
std::uint32_t text_cell(int column, int row, int server_width, int server_height);

}  // namespace test_support
