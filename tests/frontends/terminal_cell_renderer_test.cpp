// The cell renderer: what it writes for a first frame, for a change, for the two colour depths,
// and that nothing but its own sequences and printable glyphs ever leaves it.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <limits>

#include "frontends/terminal_test_support.h"
#include "pc/cp437.h"
#include "pc/frontends/terminal/cell_renderer.h"
#include "pc/frontends/terminal/xterm_colours.h"

namespace pc {
namespace {

using terminal_test::decode_utf8;
using terminal_test::is_control;
using terminal_test::strip_own_sequences;

constexpr Rgb8 white{255, 255, 255};
constexpr Rgb8 blue{0, 0, 170};

// Every cell is overwritten after the resize, but the cursor fields keep their defaults: hidden,
// at column 0 of row 0. The expected bytes below rely on that, so a grid from here draws no cursor
// until a test sets cursor_visible.
TerminalGrid filled_grid(int columns, int rows, TerminalCell cell) {
    TerminalGrid grid;
    grid.resize(columns, rows);
    for (TerminalCell& c : grid.cells) c = cell;
    return grid;
}

TEST(TerminalCellRenderer, FirstFrameClearsAndDrawsEveryCellRowByRow) {
    TerminalGrid grid = filled_grid(3, 2, {U'a', white, blue});
    // at() takes the column first, then the row, both from 0, so this is the third cell of the
    // second row. Its glyph needs three UTF-8 bytes, e2 96 80, but still fills one cell.
    grid.at(2, 1).glyph = U'\u2580';
    CellRenderer renderer(ColourDepth::true_colour);
    const std::string frame = renderer.render(grid);

    // The terminal counts rows and columns from 1. The second row gets a move of its own but no
    // colour, as white on blue is still in force from the first.
    EXPECT_EQ(frame,
              "\x1b[?2026h\x1b[?25l\x1b[0m\x1b[H\x1b[2J"
              "\x1b[1;1H\x1b[38;2;255;255;255;48;2;0;0;170maaa"
              "\x1b[2;1Haa\xe2\x96\x80"
              "\x1b[?2026l");
}

// Each case changes a drawn 6x3 grid (white 'a' on blue, cursor hidden) and names the exact bytes
// that bring the terminal up to date: only the changed cells, no repeated colour or move.
struct ChangeCase {
    // Shown on failure and also turned into the test's name, so two cases must still differ once
    // their punctuation has become underscores.
    const char* name;
    ColourDepth depth;
    std::function<void(TerminalGrid&)> change;
    // An empty string means no output at all, not even the pair of sequences around a frame.
    std::string expected;
};

// By name: without a printer gtest would show the case's raw bytes, padding included.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class TerminalCellRendererChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(TerminalCellRendererChange, WritesOnlyTheUpdate) {
    const ChangeCase& c = GetParam();
    TerminalGrid grid = filled_grid(6, 3, {U'a', white, blue});
    CellRenderer renderer(c.depth);
    // The output is dropped: this call is there to make the renderer remember the grid, the
    // colours in force and the hidden cursor, which the next call is compared against.
    renderer.render(grid);
    c.change(grid);
    EXPECT_EQ(renderer.render(grid), c.expected);
    // Fails if the renderer writes a change without recording it, since the same cells would then
    // be sent on every frame.
    EXPECT_EQ(renderer.render(grid), "") << "a second render of the same grid";
}

// These enclose an update that draws cells. A change of the cursor alone goes out without them, as
// the "cursor shown" case expects.
const std::string begin_frame = "\x1b[?2026h";
const std::string end_frame = "\x1b[?2026l";

// Cell (4, 1) is addressed as row 2, column 5, hence "2;5H". A space shows only its background, so
// a new foreground under it costs nothing. In 256 colours the comparison is made on palette
// entries: white and 254,254,254 both become 231, and 0,0,170 and 1,1,170 both become 19, so only
// the glyph is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalCellRendererChange,
    testing::Values(
        ChangeCase{"nothing", ColourDepth::true_colour, [](TerminalGrid&) {}, ""},
        ChangeCase{"glyph", ColourDepth::true_colour, [](TerminalGrid& g) { g.at(4, 1).glyph = U'x'; },
                   begin_frame + "\x1b[2;5Hx" + end_frame},
        ChangeCase{"foreground", ColourDepth::true_colour,
                   [](TerminalGrid& g) { g.at(4, 1).foreground = {1, 2, 3}; },
                   begin_frame + "\x1b[2;5H\x1b[38;2;1;2;3ma" + end_frame},
        ChangeCase{"both colours", ColourDepth::true_colour,
                   [](TerminalGrid& g) { g.at(0, 0) = {U'a', {1, 2, 3}, {4, 5, 6}}; },
                   begin_frame + "\x1b[1;1H\x1b[38;2;1;2;3;48;2;4;5;6ma" + end_frame},
        ChangeCase{"foreground of a blank is not sent", ColourDepth::true_colour,
                   [](TerminalGrid& g) { g.at(4, 1) = {U' ', {1, 2, 3}, blue}; },
                   begin_frame + "\x1b[2;5H " + end_frame},
        ChangeCase{"a run of neighbours needs one move and one colour",
                   ColourDepth::true_colour,
                   [](TerminalGrid& g) {
                       // Writing a glyph moves the terminal on by one column, so columns 1 to 3
                       // need only the move to the first. The foreground stays white, so only the
                       // background (48) is sent.
                       for (int column = 1; column < 4; ++column) g.at(column, 2) = {U'z', white, {9, 9, 9}};
                   },
                   begin_frame + "\x1b[3;2H\x1b[48;2;9;9;9mzzz" + end_frame},
        ChangeCase{"cells on two rows", ColourDepth::true_colour,
                   [](TerminalGrid& g) {
                       // The last cell of one row and the first of the next are neighbours in the
                       // grid's storage, yet each needs its own move: a run does not carry on over
                       // the end of a row.
                       g.at(5, 0).glyph = U'x';
                       g.at(0, 1).glyph = U'y';
                   },
                   begin_frame + "\x1b[1;6Hx\x1b[2;1Hy" + end_frame},
        ChangeCase{"cursor shown", ColourDepth::true_colour,
                   [](TerminalGrid& g) {
                       g.cursor_visible = true;
                       g.cursor_column = 2;
                       g.cursor_row = 1;
                   },
                   "\x1b[2;3H\x1b[?25h"},
        ChangeCase{"cursor outside the grid stays hidden", ColourDepth::true_colour,
                   [](TerminalGrid& g) {
                       g.cursor_visible = true;
                       // Rows run from 0 to 2 here, so 3 is the first one outside. The cursor was
                       // hidden already, so there is nothing to send.
                       g.cursor_row = 3;
                   },
                   ""},
        ChangeCase{"256 colours", ColourDepth::xterm256,
                   [](TerminalGrid& g) { g.at(4, 1) = {U'a', {255, 0, 0}, {0, 0, 0}}; },
                   begin_frame + "\x1b[2;5H\x1b[38;5;196;48;5;16ma" + end_frame},
        ChangeCase{"256 colours: a colour of the same entry is not sent again",
                   ColourDepth::xterm256,
                   [](TerminalGrid& g) { g.at(4, 1) = {U'x', {254, 254, 254}, {1, 1, 170}}; },
                   begin_frame + "\x1b[2;5Hx" + end_frame}),
    [](const testing::TestParamInfo<ChangeCase>& case_info) {
        // Googletest wants names of letters, digits and underscores, so "both colours" becomes
        // "both_colours". The cast matters because isalnum is undefined for a negative char.
        std::string name;
        for (const char* p = case_info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(TerminalCellRenderer, VisibleCursorIsHiddenWhileDrawingAndPlacedAfter) {
    TerminalGrid grid = filled_grid(6, 3, {U'a', white, blue});
    grid.cursor_visible = true;
    CellRenderer renderer(ColourDepth::true_colour);
    const std::string first = renderer.render(grid);
    EXPECT_TRUE(first.ends_with("\x1b[1;1H\x1b[?25h\x1b[?2026l")) << first;

    grid.at(4, 1).glyph = U'x';
    grid.cursor_column = 5;
    // The order counts: hide the cursor, draw, move it to its place, then show it. Drawing leaves
    // the terminal's position after the x, so the cursor needs its own move to column 6 even
    // though only one cell changed.
    EXPECT_EQ(renderer.render(grid), begin_frame + "\x1b[?25l\x1b[2;5Hx\x1b[1;6H\x1b[?25h" + end_frame);

    grid.cursor_visible = false;
    EXPECT_EQ(renderer.render(grid), "\x1b[?25l");
}

TEST(TerminalCellRenderer, NewSizeOrInvalidateDrawsWhole) {
    CellRenderer renderer(ColourDepth::true_colour);
    renderer.render(filled_grid(6, 3, {U'a', white, blue}));
    const std::string wider = renderer.render(filled_grid(7, 3, {U'a', white, blue}));
    EXPECT_NE(wider.find("\x1b[2J"), std::string::npos);
    // All 7 x 3 = 21 cells are sent, including the 18 whose contents are the same as before: after
    // a change of size nothing already drawn is reused.
    EXPECT_EQ(strip_own_sequences(wider), std::string(21, 'a'));

    // Without this call the next render, of an unchanged grid, would return an empty string.
    renderer.invalidate();
    const std::string again = renderer.render(filled_grid(7, 3, {U'a', white, blue}));
    EXPECT_EQ(again, wider) << "the same whole frame, colours sent afresh";
}

TEST(TerminalCellRenderer, ColourDepthFollowsColorterm) {
    EXPECT_EQ(colour_depth_for("truecolor"), ColourDepth::true_colour);
    EXPECT_EQ(colour_depth_for("24bit"), ColourDepth::true_colour);
    // A null pointer stands for an unset variable. It needs the cast because the list's elements
    // must all have one type for the loop to deduce it.
    for (const char* other : {static_cast<const char*>(nullptr), "", "yes", "256color"}) {
        EXPECT_EQ(colour_depth_for(other), ColourDepth::xterm256) << (other ? other : "(unset)");
    }
}

TEST(TerminalXtermColours, NearestEntryForKnownColours) {
    struct Case {
        Rgb8 colour;
        int entry;
    };
    // The expected entries come from the colour cube (16 to 231, levels 0, 95, 135, 175, 215, 255)
    // and the grey ramp (232 to 255, from 8 in steps of 10). For 170,85,0 the nearest levels are
    // 175, 95 and 0, numbers 3, 1 and 0, giving 16 + 3*36 + 1*6 + 0 = 130. For 170,170,170 the
    // grey 168 is nearer than the cube's 175, hence 248.
    const Case cases[] = {
        {{0, 0, 0}, 16},        {{255, 255, 255}, 231}, {{255, 0, 0}, 196},
        {{170, 0, 0}, 124},     {{170, 85, 0}, 130},    {{170, 170, 170}, 248},
        {{85, 85, 255}, 63},    {{128, 128, 128}, 244}, {{18, 18, 18}, 233},
        {{95, 135, 175}, 67},   {{238, 238, 238}, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_xterm256(c.colour), c.entry)
            << int(c.colour.red) << "," << int(c.colour.green) << "," << int(c.colour.blue);
    }
}

TEST(TerminalXtermColours, NearestEntryIsNeverFartherThanAnyFixedEntry) {
    // The components widen to int before the subtraction, so a difference may be negative. The
    // largest sum, 3 * 255 * 255 = 195075, fits easily.
    auto distance = [](Rgb8 a, Rgb8 b) {
        const int dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
        return dr * dr + dg * dg + db * db;
    };
    // Steps of 15 and 5 both land on 255, so the extremes are covered, while the number of colours
    // stays at 18 * 18 * 52 = 16848, each compared with 240 entries.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 5) {
                const Rgb8 colour{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
                int best = std::numeric_limits<int>::max();
                // Entries 0 to 15 are left out because terminals let users redefine them. The
                // counter is an int since a uint8_t would wrap before reaching 256.
                for (int entry = 16; entry < 256; ++entry) {
                    best = std::min(best, distance(colour, xterm256_colour(static_cast<uint8_t>(entry))));
                }
                const uint8_t chosen = nearest_xterm256(colour);
                ASSERT_GE(chosen, 16);
                // Distances are compared, not entries, because two entries can be equally near:
                // 0,0,155 lies 20 from both 0,0,135 (18) and 0,0,175 (19), and either is right.
                ASSERT_EQ(distance(colour, xterm256_colour(chosen)), best) << r << "," << g << "," << b;
            }
        }
    }
}

TEST(TerminalCellRenderer, EveryCp437GlyphIsWrittenAsItsUtf8) {
    TerminalGrid grid;
    grid.resize(16, 16);
    for (int byte = 0; byte < 256; ++byte) {
        // The 16 x 16 cells are stored row by row, so a cell's index is the CP437 byte it shows
        // and the glyphs come out in byte order.
        grid.cells[static_cast<size_t>(byte)] = {cp437_to_unicode[static_cast<size_t>(byte)], white, blue};
    }
    CellRenderer renderer(ColourDepth::true_colour);
    // The moves between rows are stripped as well, which leaves the 256 glyphs as one unbroken
    // string.
    const std::string frame = strip_own_sequences(renderer.render(grid));
    const std::vector<char32_t> shown = decode_utf8(frame);
    // Must stop the test on failure, as the loop below indexes shown up to 255.
    ASSERT_EQ(shown.size(), 256u);
    for (size_t byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(shown[byte], byte == 0 ? U' ' : cp437_to_unicode[byte]) << "byte " << byte;
    }
    // A few glyphs checked against their UTF-8 bytes directly.
    EXPECT_EQ(frame.substr(0, 4), " \xe2\x98\xba");                      // 0 blank, 1 smiling face
    EXPECT_NE(frame.find("\xe2\x86\x90"), std::string::npos);            // 27: left arrow
    EXPECT_NE(frame.find("\xe2\x8c\x82"), std::string::npos);            // 127: house
    EXPECT_NE(frame.find("\xc3\x87"), std::string::npos);                // 128: C cedilla
    EXPECT_NE(frame.find("\xe2\x96\x88"), std::string::npos);            // 219: full block
    EXPECT_TRUE(frame.ends_with("\xe2\x96\xa0\xc2\xa0")) << "254 square, 255 no-break space";
}

TEST(TerminalCellRenderer, ControlGlyphsAreDrawnAsBlanks) {
    // Control codes below 0x20, DEL, two from the range 0x80 to 0x9F (0x9B alone can open a
    // control sequence), a surrogate and a value beyond Unicode's last code point. The last two
    // have no valid UTF-8 form.
    const char32_t controls[] = {0x00, 0x07, 0x1B, 0x7F, 0x85, 0x9B, 0xD800, 0x110000};
    TerminalGrid grid;
    grid.resize(static_cast<int>(std::size(controls)), 1);
    for (size_t i = 0; i < std::size(controls); ++i) grid.cells[i] = {controls[i], white, blue};
    CellRenderer renderer(ColourDepth::true_colour);
    // One space for each glyph, not nothing: dropping one would shift the rest of the row to the
    // left.
    EXPECT_EQ(strip_own_sequences(renderer.render(grid)), std::string(std::size(controls), ' '));
}

TEST(TerminalCellRenderer, LinesFormEndsEveryRowInDefaultColours) {
    TerminalGrid grid = filled_grid(3, 3, {U'a', white, blue});
    grid.at(0, 1).glyph = U'b';
    CellRenderer renderer(ColourDepth::true_colour);
    const std::string colour = "\x1b[38;2;255;255;255;48;2;0;0;170m";
    // The list gives a length for each row from the top, and rows without one are not written: the
    // third row is missing here. Colours are reset before each line break so that the background
    // does not spill into the new line, which is why the next row must send them again.
    EXPECT_EQ(renderer.render_lines(grid, {3, 1}),
              "\x1b[?25l\x1b[0m\x1b[H\x1b[J" + colour + "aaa\x1b[0m\r\n" + colour + "b\x1b[0m\r\n")
        << "each row as long as asked, no longer";
    // The length 9 is cut to the grid's 3 columns. The second call writes its opening and all its
    // rows again: this form does not leave out what an earlier call has drawn.
    EXPECT_EQ(renderer.render_lines(grid, {0, 9}),
              "\x1b[?25l\x1b[0m\x1b[H\x1b[J\x1b[0m\r\n" + colour + "baa\x1b[0m\r\n")
        << "an empty row, and a length beyond the grid's width";
    // The grid handed to render_lines() does not count as a drawn frame, so render() clears and
    // starts over although the cells are the same.
    EXPECT_NE(renderer.render(grid).find("\x1b[2J"), std::string::npos) << "drawn whole afterwards";
}

}  // namespace
}  // namespace pc
