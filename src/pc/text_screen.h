#pragma once
// The PC's text screen: 80 columns by 25 or 50 rows of (character, attribute) cells, a cursor that
// can be hidden, and the console rules for writing bytes. Rows and columns count from 1.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace pc {

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;  // foreground in bits 0-3, background in bits 4-6
    bool operator==(const Cell&) const = default;
};

class TextScreen {
public:
    static constexpr int columns = 80;
    static constexpr uint8_t default_attribute = 0x07;  // light grey on black

    TextScreen();

    // A blank screen of `rows` rows (25 or 50) in the current attribute; cursor at (1, 1), shown.
    void reset(int rows);
    int rows() const { return rows_; }

    const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
    std::span<const Cell> cells() const { return cells_; }

    int cursor_row() const { return row_; }
    // 1 to 80. After the last column has been written the cursor stays on column 80 until the next
    // byte, which first moves it to the start of the next row (see wrap_pending).
    int cursor_column() const { return column_; }
    bool wrap_pending() const { return wrap_pending_; }
    bool cursor_visible() const { return cursor_visible_; }
    void set_cursor_visible(bool visible);

    // Moves the cursor; rows and columns outside the screen are clamped onto it.
    void locate(int row, int column);

    uint8_t attribute() const { return attribute_; }
    void set_attribute(uint8_t attribute) { attribute_ = attribute; }

    // Writes bytes at the cursor. The bytes 7 (bell), 9 (blanks to the next of the columns 9, 17,
    // 25, ...), 10 and 13 (start of the next row), 11 (top left), 12 (clear screen) and 28 to 31
    // (cursor right, left, up, down) are console controls; every other byte is drawn as its
    // character. Moving below the bottom row scrolls the screen up by one row.
    void write(uint8_t byte);
    void write(std::string_view bytes);
    // Cursor to column 1 of the next row, scrolling at the bottom.
    void new_line();
    // Blank cells in the current attribute, cursor to (1, 1).
    void clear();
    // Copies a block of `width` x `height` cells from (from_row, from_column) to (to_row,
    // to_column), as if through a buffer, leaving out whatever of either block lies off the screen;
    // the cursor does not move.
    void copy_cells(int from_row, int from_column, int width, int height, int to_row, int to_column);

    // Called for the bell byte 7.
    std::function<void()> on_bell;
    // Called with the top row's cells just before a scroll drops them (a test that wants every
    // line a run printed keeps them).
    std::function<void(std::span<const Cell> row)> on_scroll;

    // Changes whenever anything visible (a cell, the cursor, its visibility) changes.
    uint64_t generation() const { return generation_; }

private:
    size_t index(int row, int column) const {
        return static_cast<size_t>((row - 1) * columns + (column - 1));
    }
    void put(uint8_t character);
    void scroll_up();

    std::vector<Cell> cells_;
    int rows_ = 25;
    int row_ = 1;
    int column_ = 1;
    bool wrap_pending_ = false;
    bool cursor_visible_ = true;
    uint8_t attribute_ = default_attribute;
    uint64_t generation_ = 0;
};

}  // namespace pc
