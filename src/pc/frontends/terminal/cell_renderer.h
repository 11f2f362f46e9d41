#pragma once
// Turns a terminal grid into the bytes that show it: it keeps the grid it drew last and, for a new
// one, writes only the cells that changed (a cursor move where the next cell does not follow the
// last one, a colour change where the colours differ, the glyph), then places the cursor and shows
// or hides it. The whole frame goes into one buffer so that the caller writes it at once and the
// terminal never shows half a frame.
//
// The only bytes in a frame are the renderer's own sequences (ESC [ ... H/m/J and ESC [ ? n h/l)
// and the UTF-8 form of printable code points: a glyph that is a control character is drawn as a
// blank, so nothing in a cell can ever reach the terminal as a control.

#include <cstdint>
#include <string>
#include <vector>

#include "pc/frontends/terminal/terminal_grid.h"

namespace pc {

enum class ColourDepth {
    true_colour,  // SGR 38;2;r;g;b and 48;2;r;g;b
    xterm256,     // SGR 38;5;n and 48;5;n with the nearest fixed entry of the 256-colour palette
};

// 24-bit colour when COLORTERM says "truecolor" or "24bit" (how terminals announce it), otherwise
// 256 colours. `colorterm` may be null (the variable is not set).
ColourDepth colour_depth_for(const char* colorterm);

class CellRenderer {
public:
    explicit CellRenderer(ColourDepth depth) : depth_(depth) {}

    // The bytes that bring the terminal from the grid drawn last to `grid`; empty when nothing
    // visible changed. The first frame, a frame of another size and the first frame after
    // invalidate() clear the terminal and draw every cell. The result stays valid until the next
    // call.
    const std::string& render(const TerminalGrid& grid);

    // The screen erased, then the first rows of `grid` as lines of text from the top-left corner,
    // as many rows as `row_lengths` holds, row r its first row_lengths[r] cells, each line ended
    // in the default colours by CR LF: the form the last text screen is left in when the program
    // ends, so that a screen taller than the terminal scrolls its top rows into the terminal's
    // history. The caller leaves out the blanks at the ends of the rows: a line written to its
    // full width would wrap in a terminal narrower than the grid. The cursor is left hidden at the
    // start of the line below the last row; the next render() draws whole.
    const std::string& render_lines(const TerminalGrid& grid, const std::vector<int>& row_lengths);

    // The terminal no longer shows what was drawn (it was resized, or something else wrote to it):
    // the next frame is drawn whole.
    void invalidate() { full_redraw_ = true; }

    ColourDepth depth() const { return depth_; }
    const TerminalGrid& drawn() const { return drawn_; }

    // Whether a glyph may be written to a terminal as it is: not a C0 or C1 control, not DEL, not
    // a surrogate, not beyond Unicode.
    static bool printable(char32_t glyph);

private:
    void move_to(int column, int row);
    void draw_cell(const TerminalCell& cell);
    void place_cursor(const TerminalGrid& grid);
    void append_colour(char layer, Rgb8 colour);
    uint32_t colour_key(Rgb8 colour) const;

    ColourDepth depth_;
    TerminalGrid drawn_;
    bool full_redraw_ = true;
    std::string out_;

    // What the terminal is known to be in; unknown_ where it is not known.
    static constexpr uint32_t unknown_ = 0xFFFFFFFF;
    static constexpr int unknown_position_ = -1;
    uint32_t foreground_ = unknown_;
    uint32_t background_ = unknown_;
    int column_ = unknown_position_;
    int row_ = unknown_position_;
    bool cursor_shown_ = true;  // a terminal starts with its cursor shown
};

}  // namespace pc
