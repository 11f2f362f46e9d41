/*
 * Drives a pc::TextScreen through writes, cursor moves and cell copies, then reads cells, cursor
 * and callbacks back to check the result. Rows and columns count from 1, with 80 columns and 25
 * rows unless reset(50) asks for 50. Much of it turns on the pending wrap: filling column 80
 * leaves the cursor there, and the move to the next row waits for the next byte.
 */
#include "pc/text_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace {

// Returns a row without its trailing blanks. For a blank row find_last_not_of gives npos, and
// adding 1 wraps it to 0, so the result is an empty string.
std::string row_text(const pc::TextScreen& s, int row) {
    std::string out;
    for (int c = 1; c <= pc::TextScreen::columns; ++c) out += static_cast<char>(s.cell(row, c).character);
    return out.substr(0, out.find_last_not_of(' ') + 1);
}

TEST(TextScreen, PrintingOnTheBottomRowScrollsByOneRow) {
    pc::TextScreen s;
    std::vector<std::string> dropped;
    s.on_scroll = [&](std::span<const pc::Cell> row) {
        std::string text;
        for (const pc::Cell& cell : row) text += static_cast<char>(cell.character);
        dropped.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    };
    for (int i = 1; i <= 25; ++i) {
        s.write("line " + std::to_string(i));
        s.new_line();
    }
    // 25 lines and 25 line ends: the first line has scrolled off, the bottom row is blank.
    EXPECT_EQ(row_text(s, 1), "line 2");
    EXPECT_EQ(row_text(s, 24), "line 25");
    EXPECT_EQ(row_text(s, 25), "");
    EXPECT_EQ(s.cursor_row(), 25);
    EXPECT_EQ(s.cursor_column(), 1);
    // The row that went, handed over as it was just before.
    EXPECT_EQ(dropped, std::vector<std::string>{"line 1"});
}

TEST(TextScreen, WritingTheLastCellDoesNotScrollUntilTheNextByte) {
    pc::TextScreen s;
    s.reset(50);
    s.locate(1, 1);
    s.write("top");
    s.locate(50, 80);
    s.write(static_cast<uint8_t>(219));
    EXPECT_EQ(s.cell(50, 80).character, 219);
    EXPECT_EQ(s.cursor_row(), 50);
    EXPECT_EQ(s.cursor_column(), 80);
    EXPECT_EQ(row_text(s, 1), "top");
    // The next byte goes to the start of a new row, scrolling the screen.
    s.write("x");
    EXPECT_EQ(row_text(s, 50), "x");
    EXPECT_EQ(row_text(s, 1), "");
}

TEST(TextScreen, FullRowFollowedByLineEndAdvancesOnce) {
    pc::TextScreen s;
    // Leaves a wrap pending on row 1. The line end must use up that wrap instead of adding to it,
    // or 'b' would land on row 3.
    s.write(std::string(80, 'a'));
    s.new_line();
    s.write("b");
    EXPECT_EQ(s.cell(2, 1).character, 'b');
}

TEST(TextScreen, TabStopsAreEveryEightColumnsFromNine) {
    struct Case { int start_column; int end_column; };
    // Starting on a stop moves on to the next one, so 9 gives 17. From 70 the next stop is 73, the
    // last in the row.
    for (Case c : {Case{1, 9}, Case{2, 9}, Case{8, 9}, Case{9, 17}, Case{70, 73}}) {
        pc::TextScreen s;
        s.locate(3, c.start_column);
        s.write(static_cast<uint8_t>(9));
        EXPECT_EQ(s.cursor_column(), c.end_column) << "from column " << c.start_column;
        EXPECT_EQ(s.cursor_row(), 3);
    }
    // From column 73 on, the blanks fill the row and the cursor waits at its end.
    pc::TextScreen s;
    // The next stop after 75 would be 81, past the row.
    s.locate(3, 75);
    s.write(static_cast<uint8_t>(9));
    EXPECT_TRUE(s.wrap_pending());
    s.write("z");
    EXPECT_EQ(s.cell(4, 1).character, 'z');
}

TEST(TextScreen, ControlBytesMoveTheCursorInsteadOfDrawing) {
    pc::TextScreen s;
    int bells = 0;
    s.on_bell = [&] { ++bells; };
    s.locate(5, 10);
    // From row 5, column 10: columns 11, 12, 11, then rows 4, 5, 6.
    s.write("\x1C\x1C\x1D\x1E\x1F\x1F");  // right, right, left, up, down, down
    EXPECT_EQ(s.cursor_row(), 6);
    EXPECT_EQ(s.cursor_column(), 11);
    s.write("\x07");
    EXPECT_EQ(bells, 1);
    // CR and LF each start a new line on their own, so B and C both land in column 1, one row
    // apart.
    s.write("A\rB\nC");
    EXPECT_EQ(s.cell(6, 11).character, 'A');
    EXPECT_EQ(s.cell(7, 1).character, 'B');
    EXPECT_EQ(s.cell(8, 1).character, 'C');
    s.write("\x0B");
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_column(), 1);
    s.write("\x0C");
    EXPECT_EQ(row_text(s, 6), "");
    // Cursor moves stop at the edges.
    s.write("\x1E\x1D");
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_column(), 1);
    // Every other byte, the rest of the control range included, is drawn as its glyph.
    s.write("\x01\x1B");
    EXPECT_EQ(s.cell(1, 1).character, 1);
    EXPECT_EQ(s.cell(1, 2).character, 27);
}

TEST(TextScreen, CellsTakeTheCurrentAttributeAndClearUsesIt) {
    pc::TextScreen s;
    s.set_attribute(0x1E);
    s.write("x");
    EXPECT_EQ(s.cell(1, 1), (pc::Cell{'x', 0x1E}));
    // A new attribute applies to later writes only; the untouched neighbour keeps the initial
    // 0x07.
    EXPECT_EQ(s.cell(1, 2), (pc::Cell{' ', 0x07}));
    s.clear();
    EXPECT_EQ(s.cell(25, 80), (pc::Cell{' ', 0x1E}));
}

TEST(TextScreen, LocateClampsAndCursorVisibilityChangesTheGeneration) {
    pc::TextScreen s;
    s.locate(0, 200);
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(s.cursor_column(), 80);
    const auto before = s.generation();
    s.set_cursor_visible(false);
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_NE(s.generation(), before);
}

}  // namespace

TEST(TextScreenCopyCells, CopiesAsThroughABufferAndLeavesOutWhatIsOffTheScreen) {
    struct Case {
        int row, column, width, height, to_row, to_column;
    };
    // The first two overlap in opposite directions, the next two shift by one row down and up, and
    // the rest reach past the top, left, bottom or right edge.
    const Case cases[] = {
        {2, 2, 30, 10, 3, 5}, {3, 5, 30, 10, 2, 2}, {1, 1, 80, 50, 2, 1}, {2, 1, 80, 49, 1, 1},
        {-3, 70, 20, 10, 20, 1}, {1, 1, 10, 10, 45, 75}, {1, 1, 10, 10, -2, -2},
    };
    for (const Case& c : cases) {
        pc::TextScreen screen;
        screen.reset(50);
        for (int r = 1; r <= 50; ++r)
            for (int col = 1; col <= 80; ++col) {
                screen.locate(r, col);
                // Letters repeat along diagonals, so the attribute tells such cells apart: one row
                // down and one column left has the same letter but an attribute 2 higher, modulo
                // 128.
                screen.set_attribute(static_cast<uint8_t>((r * 3 + col) & 0x7F));
                screen.write(static_cast<uint8_t>('A' + (r + col) % 26));
            }
        std::vector<pc::Cell> expected(screen.cells().begin(), screen.cells().end());
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i) {
                const int sr = c.row + j, sc = c.column + i, tr = c.to_row + j, tc = c.to_column + i;
                // A pair is skipped when either end is off the screen, so a target without a
                // source keeps its old cell.
                if (sr < 1 || sr > 50 || sc < 1 || sc > 80 || tr < 1 || tr > 50 || tc < 1 || tc > 80) continue;
                // The screen is still unchanged here, so overlapping targets cannot disturb later
                // reads. Cells are stored row by row: row 3, column 5 is index 2 * 80 + 4 = 164.
                expected[static_cast<size_t>((tr - 1) * 80 + tc - 1)] = screen.cell(sr, sc);
            }
        screen.copy_cells(c.row, c.column, c.width, c.height, c.to_row, c.to_column);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screen.cells().begin()))
            << c.row << "," << c.column << " to " << c.to_row << "," << c.to_column;
    }
}
