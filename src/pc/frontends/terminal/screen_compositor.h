#pragma once
// Lays the machine's screen out on a terminal of a given size and fills the terminal grid from it.
//
// The picture always starts at the terminal's top-left corner (so the last text screen stays at
// the top of the terminal, with the shell prompt below it, once the program has ended).
//  - Text that fits is drawn cell for cell: each character its code page 437 glyph as Unicode, in
//    the 16 colours of the DAC's first entries. An 80x25 screen always is; where the terminal is
//    smaller, it shows the part of the screen that holds the cursor (the top-left part while the
//    cursor is in it).
//  - The graphics modes, and 80x50 text in a terminal of fewer than 50 rows, are drawn with the
//    upper half block U+2580, two pixels to a cell (foreground the upper one, background the lower
//    one); the cell of 80x50 text counts as one pixel, its foreground colour for a character, its
//    background colour for a blank. A picture larger than the terminal is scaled down to fit by
//    nearest sampling, by the same factor across and down (a terminal cell is about twice as tall
//    as wide, so two pixels to a cell keep the pixels about square); a smaller one is drawn 1:1.

#include "pc/frontends/terminal/terminal_grid.h"
#include "pc/text_screen.h"
#include "pc/vga.h"

namespace pc {

struct TerminalSize {
    int columns = 80;
    int rows = 25;
    bool operator==(const TerminalSize&) const = default;
};

struct ScreenLayout {
    enum class Kind { text, half_blocks };
    Kind kind = Kind::text;
    // The emulated picture: text cells (text) or pixels (half blocks; a cell of 80x50 text counts
    // as one pixel).
    int source_width = TextScreen::columns;
    int source_height = 25;
    // The terminal cells the picture covers, from the top-left corner.
    int columns = TextScreen::columns;
    int rows = 25;
    // Half blocks: the height of the drawn picture in pixels (2 x rows, or one less).
    int pixel_rows = 0;
    // Text: the first source column and row shown (where the terminal is smaller than the screen).
    int first_column = 0;
    int first_row = 0;

    // The source column a terminal column shows, and (half blocks) the source row a drawn pixel
    // row shows; both counted from 0.
    int source_x(int column) const;
    int source_y(int pixel_row) const;
    bool operator==(const ScreenLayout&) const = default;
};

// How the current screen goes onto a terminal of `size`. `whole_text` asks for the text form of
// the whole text screen, as large as it is, whatever the terminal's size.
ScreenLayout plan_layout(const TextScreen& text, const Vga& vga, TerminalSize size,
                         bool whole_text = false);

// Fills `grid` (resized to the layout's columns and rows) with the screen as `layout` shows it.
void compose(const TextScreen& text, const Vga& vga, const ScreenLayout& layout, TerminalGrid& grid);

// A DAC entry as a terminal colour, each component through dac_to_8bit.
Rgb8 to_rgb8(Rgb6 colour);

// Where the pointer is over the emulated screen when a mouse report names a terminal cell
// (column and row from 1): fractions of the screen's width and height as the machine's pointer
// takes them. The point lies a little way into the source pixel (or text cell) that the terminal
// cell shows, so that the mouse driver's position falls on that pixel whatever it rounds to. The
// edge cells of a half-block picture stand for the screen's edge pixels (the first and last column
// and row), scaled or not. Cells outside the picture count as its nearest edge cell.
struct PointerFraction {
    double x = 0.0;
    double y = 0.0;
};
PointerFraction pointer_fraction(const ScreenLayout& layout, int column, int row);

// The last row (from 1) of the text screen that shows anything: a character other than a blank,
// or a background other than colour 0. 0 when the whole screen is blank.
int last_non_blank_row(const TextScreen& text);
// The last column (from 1) of text row `row` that shows anything, by the same rule; 0 for a row
// that shows nothing.
int last_non_blank_column(const TextScreen& text, int row);

}  // namespace pc
