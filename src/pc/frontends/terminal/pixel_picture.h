#pragma once
// Where a graphics mode goes when the terminal draws real pixels (sixel, kitty): the picture from
// the terminal's top-left corner, 4:3 as a VGA monitor (and the window) shows every mode, the
// screen's width times the largest whole factor whose 4:3 picture fits; a terminal too small for
// factor 1 gets the largest 4:3 picture that fits. Sampled nearest, as the window is.
//
// The last text row stays free (for the prompt when the program ends, and a note on the screen),
// and the picture ends a sixel band (6 pixels) above it, so that drawing never scrolls the
// terminal.

#include <cstdint>
#include <vector>

#include "pc/frontends/terminal/graphics_detection.h"
#include "pc/frontends/terminal/screen_compositor.h"
#include "pc/vga.h"

namespace pc {

// The terminal in pixels, as far as it says.
struct PixelGeometry {
    int cell_width = 0;
    int cell_height = 0;
    int width = 0;   // the room the picture may take
    int height = 0;
    bool operator==(const PixelGeometry&) const = default;
};

// From the answers (cell size, else text area over the cells), else the pixel size the kernel
// knows for the terminal (`kernel_width` x `kernel_height`, 0 when unknown), else 10x20 cells.
// A sixel picture also stays within the largest sixel the terminal said it takes. Cells count
// as at most 256 pixels and the room as at most 4096x3072, whatever is claimed.
PixelGeometry pixel_geometry(const TerminalAnswers& answers, TerminalSize cells, int kernel_width,
                             int kernel_height, bool sixel);

struct PixelLayout {
    int source_width = 0;
    int source_height = 0;
    int width = 0;  // the drawn picture, in terminal pixels
    int height = 0;
    int cell_width = 1;
    int cell_height = 1;
    int columns = 0;  // the cells it covers
    int rows = 0;
    bool operator==(const PixelLayout&) const = default;

    // The source pixel a drawn pixel shows, from 0.
    int source_x(int x) const { return static_cast<int>(static_cast<long>(x) * source_width / width); }
    int source_y(int y) const { return static_cast<int>(static_cast<long>(y) * source_height / height); }
};

PixelLayout plan_pixels(int source_width, int source_height, const PixelGeometry& geometry);

// The picture as palette indices, width x height of them, row by row.
void scale_picture(const Vga& vga, const PixelLayout& layout, std::vector<uint8_t>& out);

// Where the pointer is over the emulated screen for a terminal pixel (from 0): fractions of the
// screen's width and height, a little way into the source pixel; points outside the picture
// count as its nearest edge.
PointerFraction pixel_pointer_fraction(const PixelLayout& layout, int x, int y);

}  // namespace pc
