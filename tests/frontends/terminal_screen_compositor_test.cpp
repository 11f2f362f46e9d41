// The screen compositor: text cells, half-block pixels and their scaling, where the picture goes
// on terminals of several sizes, and the way back from a mouse report to the emulated screen.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frontends/terminal_test_support.h"
#include "pc/cp437.h"
#include "pc/frontends/terminal/cell_renderer.h"
#include "pc/frontends/terminal/screen_compositor.h"

namespace pc {
namespace {

using Kind = ScreenLayout::Kind;

constexpr Rgb8 black{0, 0, 0};
constexpr Rgb8 blue{0, 0, 170};
constexpr Rgb8 red{170, 0, 0};
constexpr Rgb8 light_red{255, 85, 85};
constexpr Rgb8 yellow{255, 255, 85};
constexpr Rgb8 white{255, 255, 255};
constexpr char32_t half_block = U'\u2580';

struct Screen {
    TextScreen text;
    Vga vga;

    TerminalGrid compose_for(TerminalSize size) {
        layout = plan_layout(text, vga, size);
        TerminalGrid grid;
        compose(text, vga, layout, grid);
        return grid;
    }
    // Fills the pixels x0 <= x < x1, y0 <= y < y1.
    void fill(int x0, int y0, int x1, int y1, uint8_t colour) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) vga.plot(x, y, colour);
        }
    }
    ScreenLayout layout;
};

TEST(TerminalScreenCompositor, DacEntriesKeepTheirComponentsInOrder) {
    EXPECT_EQ(to_rgb8({63, 21, 0}), (Rgb8{255, 85, 0}));
}

TEST(TerminalScreenCompositor, TextCellsShowGlyphAndAttributeColours) {
    Screen s;
    s.text.set_attribute(0x9E);  // blinking, yellow on blue: blink plays no part
    s.text.write("A");
    s.text.write(std::string(1, '\0'));
    s.text.set_attribute(0x4F);
    s.text.write("\x1b\x01");
    const TerminalGrid grid = s.compose_for({100, 30});
    ASSERT_EQ(grid.columns, 80);
    ASSERT_EQ(grid.rows, 25);
    EXPECT_EQ(grid.at(0, 0), (TerminalCell{U'A', yellow, blue}));
    EXPECT_EQ(grid.at(1, 0), (TerminalCell{U' ', yellow, blue})) << "byte 0 is a blank";
    EXPECT_EQ(grid.at(2, 0), (TerminalCell{cp437_to_unicode[27], white, red}));
    EXPECT_EQ(grid.at(3, 0).glyph, U'\u263A');
    EXPECT_EQ(grid.at(0, 1), (TerminalCell{U' ', Rgb8{170, 170, 170}, black}));
    EXPECT_TRUE(grid.cursor_visible);
    EXPECT_EQ(grid.cursor_column, 4);
    EXPECT_EQ(grid.cursor_row, 0);

    // The colours come from the DAC, so a changed entry shows.
    s.vga.set_palette(14, {63, 0, 0});
    EXPECT_EQ(s.compose_for({100, 30}).at(0, 0).foreground, (Rgb8{255, 0, 0}));
}

TEST(TerminalScreenCompositor, TextScreenWithControlBytesWritesNoControl) {
    // Every byte that the text screen draws as a character, the escape character among them, in
    // every attribute; through the compositor and the renderer nothing may come out that acts on
    // the terminal except the renderer's own sequences.
    Screen s;
    std::string drawn;
    for (int byte = 0; byte < 256; ++byte) {
        const bool console_control = byte == 7 || (byte >= 9 && byte <= 13) || (byte >= 28 && byte <= 31);
        if (!console_control) drawn += static_cast<char>(byte);
    }
    for (int i = 0; i < 8; ++i) {
        s.text.set_attribute(static_cast<uint8_t>(i * 37));
        s.text.write(drawn);
    }
    for (const ColourDepth depth : {ColourDepth::true_colour, ColourDepth::xterm256}) {
        CellRenderer renderer(depth);
        const std::string frame = renderer.render(s.compose_for({80, 25}));
        const std::string text = terminal_test::strip_own_sequences(frame);
        for (const char32_t code : terminal_test::decode_utf8(text)) {
            ASSERT_FALSE(terminal_test::is_control(code)) << "U+" << std::hex << uint32_t(code);
            ASSERT_LE(code, 0x10FFFFu) << "malformed UTF-8";
        }
        const std::vector<char32_t> shown = terminal_test::decode_utf8(text);
        ASSERT_EQ(shown.size(), 80u * 25u);
        for (size_t i = 0; i < 80; ++i) {
            const auto byte = static_cast<uint8_t>(drawn[i]);
            EXPECT_EQ(shown[i], byte == 0 ? U' ' : cp437_to_unicode[byte]) << "column " << i;
        }
    }
}

struct LayoutCase {
    const char* picture;
    TerminalSize terminal;
    Kind kind;
    int columns;
    int rows;
    int pixel_rows;  // half blocks only
};

void set_picture(Screen& s, const std::string& picture) {
    if (picture == "320x200") s.vga.set_mode(VideoMode::mode13);
    if (picture == "640x480") s.vga.set_mode(VideoMode::mode12);
    if (picture == "80x50") s.text.reset(50);
}

TEST(TerminalScreenCompositor, PictureSizeOnTerminalsOfEverySize) {
    const LayoutCase cases[] = {
        {"80x25", {80, 25}, Kind::text, 80, 25, 0},
        {"80x25", {200, 60}, Kind::text, 80, 25, 0},
        {"80x25", {80, 24}, Kind::text, 80, 24, 0},
        {"80x25", {40, 10}, Kind::text, 40, 10, 0},
        {"80x50", {80, 50}, Kind::text, 80, 50, 0},
        {"80x50", {80, 25}, Kind::half_blocks, 80, 25, 50},
        {"80x50", {80, 24}, Kind::half_blocks, 76, 24, 48},
        {"320x200", {80, 25}, Kind::half_blocks, 80, 25, 50},
        {"320x200", {80, 24}, Kind::half_blocks, 76, 24, 48},
        {"320x200", {400, 120}, Kind::half_blocks, 320, 100, 200},  // 1:1
        {"320x200", {35, 50}, Kind::half_blocks, 35, 11, 21},       // odd pixel rows
        {"640x480", {80, 25}, Kind::half_blocks, 66, 25, 50},
        {"640x480", {200, 60}, Kind::half_blocks, 160, 60, 120},
        {"640x480", {1, 1}, Kind::half_blocks, 1, 1, 1},
    };
    for (const LayoutCase& c : cases) {
        Screen s;
        set_picture(s, c.picture);
        const TerminalGrid grid = s.compose_for(c.terminal);
        const std::string where = std::string(c.picture) + " in " + std::to_string(c.terminal.columns) +
                                  "x" + std::to_string(c.terminal.rows);
        EXPECT_EQ(s.layout.kind, c.kind) << where;
        EXPECT_EQ(grid.columns, c.columns) << where;
        EXPECT_EQ(grid.rows, c.rows) << where;
        if (c.kind == Kind::half_blocks) {
            EXPECT_EQ(s.layout.pixel_rows, c.pixel_rows) << where;
        }
        EXPECT_LE(grid.columns, c.terminal.columns) << where;
        EXPECT_LE(grid.rows, c.terminal.rows) << where;
    }
}

TEST(TerminalScreenCompositor, SmallTerminalShowsThePartOfTheTextWithTheCursor) {
    Screen s;
    s.text.locate(3, 1);
    s.text.write("top");
    TerminalGrid grid = s.compose_for({80, 24});
    EXPECT_EQ(s.layout.first_row, 0) << "the cursor is in the top part";
    EXPECT_EQ(grid.at(0, 2).glyph, U't');

    s.text.locate(25, 70);
    s.text.write("end");
    grid = s.compose_for({60, 24});
    EXPECT_EQ(s.layout.first_row, 1);
    EXPECT_EQ(s.layout.first_column, 13) << "the cursor, in column 73, stays in view";
    EXPECT_EQ(grid.at(69 - s.layout.first_column, 23).glyph, U'e');
    EXPECT_EQ(grid.cursor_row, 23);
    EXPECT_EQ(grid.cursor_column, 72 - s.layout.first_column);
}

TEST(TerminalScreenCompositor, HalfBlocksAtFullSizeShowUpperAndLowerPixel) {
    Screen s;
    s.vga.set_mode(VideoMode::mode13);
    s.vga.plot(0, 0, 1);   // blue above
    s.vga.plot(0, 1, 4);   // red below
    s.vga.plot(1, 0, 12);  // the same colour in both halves
    s.vga.plot(1, 1, 12);
    s.vga.plot(319, 199, 15);
    const TerminalGrid grid = s.compose_for({320, 100});
    EXPECT_EQ(grid.at(0, 0), (TerminalCell{half_block, blue, red}));
    EXPECT_EQ(grid.at(1, 0), (TerminalCell{U' ', light_red, light_red}));
    EXPECT_EQ(grid.at(319, 99), (TerminalCell{half_block, black, white}));
    EXPECT_FALSE(grid.cursor_visible);

    s.vga.set_mode(VideoMode::mode12);
    s.vga.plot(639, 478, 14);
    const TerminalGrid large = s.compose_for({640, 240});
    EXPECT_EQ(large.at(639, 239), (TerminalCell{half_block, yellow, black}));
}

TEST(TerminalScreenCompositor, ScaledDownPictureSamplesEvenly) {
    // 320x200 on 80x25 is a quarter of the size across and down: each cell stands for a 4x8 block
    // of pixels. A white 4x8 block at pixels 8..11, 16..23 is one white cell, and the blocks in
    // the bottom-right corner land in the last cell.
    Screen s;
    s.vga.set_mode(VideoMode::mode13);
    s.fill(8, 16, 12, 24, 15);
    s.fill(316, 192, 320, 196, 14);  // the last cell's upper half
    s.fill(316, 196, 320, 200, 12);  // and its lower half
    const TerminalGrid grid = s.compose_for({80, 25});
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            const TerminalCell& cell = grid.at(column, row);
            if (column == 2 && row == 2) {
                EXPECT_EQ(cell, (TerminalCell{U' ', white, white}));
            } else if (column == 79 && row == 24) {
                EXPECT_EQ(cell, (TerminalCell{half_block, yellow, light_red}));
            } else {
                ASSERT_EQ(cell.background, black) << column << "," << row;
                ASSERT_EQ(cell.foreground, black) << column << "," << row;
            }
        }
    }
}

TEST(TerminalScreenCompositor, OddPixelRowLeavesTheLastLowerHalfBlack) {
    Screen s;
    s.vga.set_mode(VideoMode::mode13);
    s.fill(0, 0, 320, 200, 15);
    const TerminalGrid grid = s.compose_for({35, 50});
    ASSERT_EQ(s.layout.pixel_rows, 21);
    EXPECT_EQ(grid.at(0, 9), (TerminalCell{U' ', white, white}));
    EXPECT_EQ(grid.at(34, 10), (TerminalCell{half_block, white, black}));
}

TEST(TerminalScreenCompositor, TallTextInShortTerminalIsColouredBlocks) {
    Screen s;
    s.text.reset(50);
    s.text.set_attribute(0x0C);
    s.text.write("\xdb");  // a block: its foreground
    s.text.locate(2, 1);
    s.text.set_attribute(0x1C);
    s.text.write(" ");  // a blank: its background
    s.text.locate(1, 2);
    s.text.write("x");  // any other character counts as its foreground
    const TerminalGrid grid = s.compose_for({80, 25});
    EXPECT_EQ(grid.at(0, 0), (TerminalCell{half_block, light_red, blue}));
    EXPECT_EQ(grid.at(1, 0), (TerminalCell{half_block, light_red, black}));
    EXPECT_FALSE(grid.cursor_visible);
}

// The driver scales the pointer's fraction onto its range (0 to 2 x width across, 0 to height
// down, as the client sets them): whatever way the driver rounds, the position must name the
// source pixel or cell that the reported terminal cell shows, and on the edge cells of a
// half-block picture the screen's edge pixel (the viewer moves its view when the pointer is there).
void expect_pointer_hits_shown_pixels(const ScreenLayout& layout, const std::string& where) {
    const int range_x = 2 * layout.source_width;
    const int range_y = layout.source_height;
    const bool blocks = layout.kind == Kind::half_blocks;
    for (int row = 1; row <= layout.rows; ++row) {
        for (int column = 1; column <= layout.columns; ++column) {
            const PointerFraction f = pointer_fraction(layout, column, row);
            int shown_x = layout.source_x(column - 1);
            int shown_y = blocks ? layout.source_y(2 * (row - 1)) : layout.source_y(row - 1);
            if (blocks && column == 1) shown_x = 0;
            if (blocks && column == layout.columns) shown_x = layout.source_width - 1;
            if (blocks && row == 1) shown_y = 0;
            if (blocks && row == layout.rows) shown_y = layout.source_height - 1;
            ASSERT_GE(f.x, 0.0);
            ASSERT_LT(f.x, 1.0);
            ASSERT_EQ(std::floor(f.x * range_x), 2 * shown_x) << where << " column " << column;
            ASSERT_EQ(std::nearbyint(f.x * range_x), 2 * shown_x) << where << " column " << column;
            ASSERT_EQ(std::floor(f.y * range_y), shown_y) << where << " row " << row;
            ASSERT_EQ(std::nearbyint(f.y * range_y), shown_y) << where << " row " << row;
        }
    }
}

TEST(TerminalScreenCompositor, MouseReportPointsAtTheShownPixel) {
    const std::pair<const char*, TerminalSize> cases[] = {
        {"80x25", {80, 25}},   {"80x25", {60, 20}},    {"80x50", {80, 50}},  {"80x50", {80, 25}},
        {"320x200", {80, 25}}, {"320x200", {320, 100}}, {"640x480", {80, 25}}, {"640x480", {200, 60}},
    };
    for (const auto& [picture, size] : cases) {
        Screen s;
        set_picture(s, picture);
        s.text.locate(s.text.rows(), 80);  // a cropped text view moves to the bottom right
        s.compose_for(size);
        expect_pointer_hits_shown_pixels(
            s.layout, std::string(picture) + " in " + std::to_string(size.columns) + "x" + std::to_string(size.rows));
    }
}

TEST(TerminalScreenCompositor, MouseReportOutsideThePictureClampsToItsEdge) {
    Screen s;
    s.vga.set_mode(VideoMode::mode13);
    s.compose_for({100, 40});  // 100 x 62 pixels: 100 columns, 31 rows
    auto same = [](PointerFraction a, PointerFraction b) { return a.x == b.x && a.y == b.y; };
    EXPECT_TRUE(same(pointer_fraction(s.layout, 0, 0), pointer_fraction(s.layout, 1, 1)));
    EXPECT_TRUE(same(pointer_fraction(s.layout, 100, 40), pointer_fraction(s.layout, 100, 31)));
    EXPECT_TRUE(same(pointer_fraction(s.layout, -5, 35), pointer_fraction(s.layout, 1, 31)));
    EXPECT_LT(pointer_fraction(s.layout, 100, 31).x, 1.0);
}

TEST(TerminalScreenCompositor, LastNonBlankRowAndColumn) {
    Screen s;
    EXPECT_EQ(last_non_blank_row(s.text), 0);
    s.text.locate(20, 1);
    s.text.write(std::string("\0 \xff", 3));  // blanks, all three kinds
    EXPECT_EQ(last_non_blank_row(s.text), 0);
    EXPECT_EQ(last_non_blank_column(s.text, 20), 0);
    s.text.locate(3, 80);
    s.text.write("x");
    EXPECT_EQ(last_non_blank_row(s.text), 3);
    EXPECT_EQ(last_non_blank_column(s.text, 3), 80);
    s.text.locate(10, 5);
    s.text.set_attribute(0x17);
    s.text.write(" ");  // a blank on a coloured background shows
    EXPECT_EQ(last_non_blank_row(s.text), 10);
    EXPECT_EQ(last_non_blank_column(s.text, 10), 5);
}

}  // namespace
}  // namespace pc
