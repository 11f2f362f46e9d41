/*
 * Keeps a grid of character and attribute cells with a cursor, and turns console bytes into
 * drawing, moves and scrolling. Bytes enter through write, which passes control codes to locate,
 * clear, new_line or the bell callback and the rest to put. Filling the last column only sets
 * wrap_pending_; the next put makes the move, unless locate, clear or new_line has cancelled it
 * first. Changes to cells or cursor raise generation_, which a reader can compare to tell whether
 * to redraw.
 */
#include "pc/text_screen.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {
constexpr uint8_t bell = 7;
constexpr uint8_t tab = 9;
constexpr uint8_t line_feed = 10;
constexpr uint8_t home = 11;
constexpr uint8_t form_feed = 12;
constexpr uint8_t carriage_return = 13;
constexpr uint8_t cursor_right = 28;
constexpr uint8_t cursor_left = 29;
constexpr uint8_t cursor_up = 30;
constexpr uint8_t cursor_down = 31;
constexpr int tab_width = 8;
}  // namespace

TextScreen::TextScreen() { reset(25); }

void TextScreen::reset(int rows) {
    rows_ = rows == 50 ? 50 : 25;
    cells_.assign(static_cast<size_t>(rows_ * columns), Cell{' ', attribute_});
    row_ = 1;
    column_ = 1;
    wrap_pending_ = false;
    cursor_visible_ = true;
    ++generation_;
}

void TextScreen::set_cursor_visible(bool visible) {
    if (cursor_visible_ != visible) {
        cursor_visible_ = visible;
        ++generation_;
    }
}

void TextScreen::locate(int row, int column) {
    row_ = std::clamp(row, 1, rows_);
    column_ = std::clamp(column, 1, columns);
    // If the flag stayed set, the next character would go to the row below instead of the place
    // just chosen.
    wrap_pending_ = false;
    ++generation_;
}

void TextScreen::clear() {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_});
    row_ = 1;
    column_ = 1;
    wrap_pending_ = false;
    ++generation_;
}

void TextScreen::scroll_up() {
    // The callback must run before the copy, which overwrites the top row; the span points into
    // cells_, so a receiver has to copy what it keeps.
    if (on_scroll) on_scroll(std::span<const Cell>(cells_.data(), columns));
    std::copy(cells_.begin() + columns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - columns, cells_.end(), Cell{' ', attribute_});
}

void TextScreen::new_line() {
    column_ = 1;
    wrap_pending_ = false;
    if (row_ < rows_) {
        ++row_;
    } else {
        scroll_up();
    }
    ++generation_;
}

// Draws a character at the cursor. A write past the last column first moves to the next row, so
// the cell at the bottom right can be written without scrolling the screen.
void TextScreen::put(uint8_t character) {
    if (wrap_pending_) new_line();
    cells_[index(row_, column_)] = Cell{character, attribute_};
    if (column_ < columns) {
        ++column_;
    } else {
        wrap_pending_ = true;
    }
    ++generation_;
}

void TextScreen::write(uint8_t byte) {
    switch (byte) {
        case bell:
            if (on_bell) on_bell();
            break;
        case tab:
            // Blanks up to the next of the columns 9, 17, 25, ...; at the end of a row the cursor
            // waits there like after any other last-column write.
            do {
                // From column 5 this blanks 5 to 8 and stops at 9. Without the wrap_pending_ test,
                // a tab in column 75 would run on to column 9 of the next row.
                put(' ');
            } while (!wrap_pending_ && (column_ - 1) % tab_width != 0);
            break;
        case line_feed:
        case carriage_return:
            // Either byte alone ends the row, so a 13 followed by a 10 moves down two rows.
            new_line();
            break;
        case home:
            locate(1, 1);
            break;
        case form_feed:
            clear();
            break;
        case cursor_right:
            locate(row_, column_ + 1);
            break;
        case cursor_left:
            locate(row_, column_ - 1);
            break;
        case cursor_up:
            locate(row_ - 1, column_);
            break;
        case cursor_down:
            locate(row_ + 1, column_);
            break;
        default:
            put(byte);
            break;
    }
}

void TextScreen::copy_cells(int from_row, int from_column, int width, int height, int to_row,
                            int to_column) {
    // In 0-based cells: clip to where both blocks are on the screen.
    const long dr = to_row - from_row;
    const long dc = to_column - from_column;
    // With 25 rows, moving 25 rows from row 1 to row 3 gives dr = 2, top = 0 and bottom = 23, so
    // the last two source rows are left out.
    const long top = std::max({long{from_row} - 1, 0L, -dr});
    const long left = std::max({long{from_column} - 1, 0L, -dc});
    const long bottom = std::min({long{from_row} - 1 + height, long{rows_}, rows_ - dr});
    const long right = std::min({long{from_column} - 1 + width, long{columns}, columns - dc});
    if (top >= bottom || left >= right) return;
    const auto count = static_cast<size_t>(right - left);
    const auto at = [&](long row, long column) { return cells_.data() + row * columns + column; };
    // Moving down, the lowest row goes first so that no source row is overwritten before it is
    // read; memmove covers overlap within a row.
    if (dr > 0) {
        for (long r = bottom - 1; r >= top; --r) std::memmove(at(r + dr, left + dc), at(r, left), count * sizeof(Cell));
    } else {
        for (long r = top; r < bottom; ++r) std::memmove(at(r + dr, left + dc), at(r, left), count * sizeof(Cell));
    }
    ++generation_;
}

void TextScreen::write(std::string_view bytes) {
    for (char c : bytes) write(static_cast<uint8_t>(c));
}

}  // namespace pc
