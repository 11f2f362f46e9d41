/*
 * Checks pc::Vga in mode 13h (320 by 200) and mode 12h (640 by 480): palette contents, pixel
 * writes, clipping and block copies. A mode is set before drawing because a new object is in text
 * mode and has no pixels. Pixel coordinates count from 0. The run and block operations are judged
 * against the same work done with single plot calls, and generation() shows whether a call changed
 * anything.
 */
#include "pc/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Vga, Mode13DefaultPaletteSpotValues) {
    struct Case { int index; pc::Rgb6 colour; };
    // Samples sit at the joins of the table: 16 basic colours, greys from 16 to 31, then hues in
    // groups of 24 that grow paler (32, 56, 80). The same three groups return darker at 104 and
    // again at 176, ending at 247, with black after them.
    const Case cases[] = {
        {0, {0, 0, 0}},     {1, {0, 0, 42}},    {6, {42, 21, 0}},   {7, {42, 42, 42}},
        {9, {21, 21, 63}},  {15, {63, 63, 63}}, {16, {0, 0, 0}},    {23, {24, 24, 24}},
        {31, {63, 63, 63}}, {32, {0, 0, 63}},   {36, {63, 0, 63}},  {40, {63, 0, 0}},
        {44, {63, 63, 0}},  {48, {0, 63, 0}},   {52, {0, 63, 63}},  {55, {0, 16, 63}},
        {56, {31, 31, 63}}, {80, {45, 45, 63}}, {104, {0, 0, 28}},  {112, {28, 0, 0}},
        {128, {14, 14, 28}}, {152, {20, 20, 28}}, {176, {0, 0, 16}}, {200, {8, 8, 16}},
        {224, {11, 11, 16}}, {247, {11, 12, 16}}, {248, {0, 0, 0}},  {255, {0, 0, 0}},
    };
    pc::Vga vga;
    vga.set_mode(pc::VideoMode::mode13);
    for (const Case& c : cases) {
        EXPECT_EQ(vga.palette()[static_cast<size_t>(c.index)], c.colour) << "entry " << c.index;
    }
}

TEST(Vga, DacComponentsScaleTo8BitsRounded) {
    // The scale is value * 255 / 63. Rounding shows at 32 (129.52 gives 130) and 62 (250.95 gives
    // 251), where truncation would be one lower.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0},    {1, 4},    {21, 85},  {32, 130},
                                                 {42, 170}, {62, 251}, {63, 255}};
    for (const auto& [six, eight] : cases) EXPECT_EQ(pc::dac_to_8bit(six), eight) << int(six);
}

TEST(Vga, Mode12HasTheSixteenColoursAndFourBitPixels) {
    pc::Vga vga;
    vga.set_mode(pc::VideoMode::mode12);
    EXPECT_EQ(vga.width(), 640);
    EXPECT_EQ(vga.height(), 480);
    // Entry 6 is brown: its green is 21, not the 42 that would make it dark yellow.
    EXPECT_EQ(vga.palette()[6], (pc::Rgb6{42, 21, 0}));
    EXPECT_EQ(vga.palette()[12], (pc::Rgb6{63, 21, 21}));
    // The last pixel of the screen; only the low four bits of the colour are kept, so 0x1F reads
    // back as 0x0F.
    vga.plot(639, 479, 0x1F);
    EXPECT_EQ(vga.pixel(639, 479), 0x0F);
}

TEST(Vga, PlotIgnoresPointsOffTheScreen) {
    pc::Vga vga;
    vga.set_mode(pc::VideoMode::mode13);
    const auto before = vga.generation();
    // Each axis needs its own check: in a buffer stored row by row, (320, 0) has the same index as
    // (0, 1).
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {320, 0}, {0, 200}, {-40000, 5}, {100000, 100000}}) {
        vga.plot(x, y, 9);
    }
    EXPECT_EQ(vga.generation(), before);
    for (uint8_t p : vga.pixels()) ASSERT_EQ(p, 0);
    vga.plot(0, 0, 200);
    vga.plot(319, 199, 201);
    EXPECT_EQ(vga.pixel(0, 0), 200);
    EXPECT_EQ(vga.pixel(319, 199), 201);
}

// A run of pixels is drawn exactly as the same points plotted one by one, in both modes, at
// every edge of the screen and far beyond it.
TEST(Vga, PlotRowIsPlotPointByPoint) {
    struct Row {
        int64_t x, y;
        size_t count;
    };
    // Some runs depend on the mode: y 200 is just below the screen in mode 13h but visible in mode
    // 12h. The run from -40000 ends at 25534 and so covers the full width, {-4, 1, 4} stops at x
    // -1, just short of the screen, and the last run is empty.
    const Row rows[] = {{5, 3, 10},     {-3, 0, 8},  {300, 199, 30}, {630, 479, 30},
                        {-40000, 7, 65535}, {0, -1, 5}, {0, 200, 5},    {0, 480, 5},
                        {640, 0, 4},    {-4, 1, 4},  {2, 2, 0}};
    for (const pc::VideoMode mode : {pc::VideoMode::mode13, pc::VideoMode::mode12}) {
        for (const Row& r : rows) {
            SCOPED_TRACE("x " + std::to_string(r.x) + " y " + std::to_string(r.y) + " count " +
                         std::to_string(r.count) + (mode == pc::VideoMode::mode12 ? " mode 12h" : " mode 13h"));
            std::vector<uint8_t> colours(r.count);
            for (size_t i = 0; i < r.count; ++i) colours[i] = static_cast<uint8_t>(i * 37 + 11);
            pc::Vga by_points;
            pc::Vga by_row;
            by_points.set_mode(mode);
            by_row.set_mode(mode);
            const uint64_t before = by_row.generation();
            for (size_t i = 0; i < r.count; ++i) {
                // The sum is made in 64 bits and then narrowed, since plot is called with int
                // while plot_row gets the 64-bit start.
                by_points.plot(static_cast<int>(r.x + static_cast<int64_t>(i)), static_cast<int>(r.y), colours[i]);
            }
            by_row.plot_row(r.x, r.y, colours);
            ASSERT_TRUE(std::equal(by_row.pixels().begin(), by_row.pixels().end(), by_points.pixels().begin(),
                                   by_points.pixels().end()));
            // A non-zero pixel can stand for "something was drawn" because the screen starts at
            // zero and each run that reaches it carries some non-zero colour, even after mode 12h
            // cuts it to four bits.
            const bool drawn = std::any_of(by_row.pixels().begin(), by_row.pixels().end(),
                                           [](uint8_t p) { return p != 0; });
            // A run that is empty or wholly off the screen must leave the generation alone.
            EXPECT_EQ(by_row.generation() != before, drawn);
        }
    }
}

TEST(Vga, TextModeHasNoPixels) {
    pc::Vga vga;
    vga.plot(0, 0, 1);
    EXPECT_TRUE(vga.pixels().empty());
}

TEST(Vga, PaletteEntriesOutsideTheDacAreIgnored) {
    pc::Vga vga;
    vga.set_mode(pc::VideoMode::mode13);
    vga.set_palette(256, {1, 2, 3});
    vga.set_palette(-1, {1, 2, 3});
    // Components keep their low six bits, so 64 becomes 0 and 65 becomes 1.
    vga.set_palette(255, {63, 64, 65});
    EXPECT_EQ(vga.palette()[255], (pc::Rgb6{63, 0, 1}));
    // Still black, which shows that index 256 did not wrap round to entry 0.
    EXPECT_EQ(vga.palette()[0], (pc::Rgb6{0, 0, 0}));
}

}  // namespace

// Copies within the screen agree with copying through a buffer, point by point, whatever the
// overlap and however far the blocks reach off the screen.
TEST(VgaCopyArea, CopiesAsThroughABufferAndLeavesOutWhatIsOffTheScreen) {
    struct Case {
        int x, y, width, height, to_x, to_y;
    };
    const Case cases[] = {
        {10, 10, 50, 20, 12, 13},     // overlapping, down and right
        {12, 13, 50, 20, 10, 10},     // overlapping, up and left
        {0, 0, 320, 200, 0, 8},       // the whole screen moved down (a pan)
        {0, 8, 320, 192, 0, 0},       // and up
        {-5, -5, 20, 20, 100, 100},   // source partly off the screen
        {300, 190, 40, 40, 0, 0},     // source past the right and bottom edges
        {0, 0, 30, 30, 310, 195},     // destination past the edges
        {0, 0, 30, 30, -10, -10},     // destination before them
        {5, 5, 0, 10, 50, 50},        // nothing
    };
    for (const Case& c : cases) {
        pc::Vga vga;
        vga.set_mode(pc::VideoMode::mode13);
        // The byte wraps at 256, but neighbours still differ by 7 across and 13 down, so a copy
        // that is off by one pixel shows.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) vga.plot(x, y, static_cast<uint8_t>(x * 7 + y * 13));
        // Taken before copy_area runs, so both screens start from the same pattern.
        pc::Vga expected = vga;
        std::vector<int> block;  // the source as read before anything is written, -1 off the screen
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i) {
                const int sx = c.x + i, sy = c.y + j;
                block.push_back(sx >= 0 && sx < 320 && sy >= 0 && sy < 200 ? vga.pixel(sx, sy) : -1);
            }
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i) {
                const int value = block[static_cast<size_t>(j * c.width + i)];
                // Points without a source are skipped and the destination keeps its pixel; plot
                // itself drops destinations off the screen. With the source at -5, -5 and the
                // target at 100, 100, writing starts at 105, 105.
                if (value >= 0) expected.plot(c.to_x + i, c.to_y + j, static_cast<uint8_t>(value));
            }
        vga.copy_area(c.x, c.y, c.width, c.height, c.to_x, c.to_y);
        EXPECT_TRUE(std::equal(vga.pixels().begin(), vga.pixels().end(), expected.pixels().begin()))
            << c.x << "," << c.y << " " << c.width << "x" << c.height << " to " << c.to_x << "," << c.to_y;
    }
}
