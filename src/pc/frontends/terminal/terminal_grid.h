#pragma once
// A picture as a terminal shows it: a grid of character cells, each one glyph in a foreground and a
// background colour, and where the terminal's cursor stands. The compositor fills it from the
// machine's screen; the renderer turns changes in it into the bytes a terminal understands.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

// A colour as a terminal takes it: red, green and blue from 0 to 255.
struct Rgb8 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb8&) const = default;
};

struct TerminalCell {
    char32_t glyph = U' ';  // one Unicode code point, one column wide
    Rgb8 foreground{};
    Rgb8 background{};
    bool operator==(const TerminalCell&) const = default;
};

struct TerminalGrid {
    int columns = 0;
    int rows = 0;
    std::vector<TerminalCell> cells;  // row by row, columns x rows of them
    // The cursor, counted from 0, drawn only when visible and inside the grid.
    bool cursor_visible = false;
    int cursor_column = 0;
    int cursor_row = 0;

    void resize(int new_columns, int new_rows) {
        columns = new_columns;
        rows = new_rows;
        cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), TerminalCell{});
    }
    TerminalCell& at(int column, int row) {
        return cells[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
    }
    const TerminalCell& at(int column, int row) const {
        return cells[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
    }
};

}  // namespace pc
