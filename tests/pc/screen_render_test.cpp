// The emulated screen as an image, as the window shows it and snapshots save it: text with the
// faces and the cursor, the pixel modes through the palette, and when a new image is due.

#include <gtest/gtest.h>

#include <chrono>

#include "pc/picture/render.h"

namespace {

using namespace pc::picture;
using pc::Rgb6;
using pc::TextScreen;
using pc::VideoMode;
using pc::Vga;
using std::chrono::milliseconds;

// Pixels are 0xAARRGGBB with alpha always FF. The four colours use DAC levels 0, 21, 42 and 63,
// which become 00, 55, AA and FF.
constexpr uint32_t black = 0xFF000000;
constexpr uint32_t blue = 0xFF0000AA;
constexpr uint32_t light_grey = 0xFFAAAAAA;
constexpr uint32_t yellow = 0xFFFFFF55;
constexpr uint32_t light_red = 0xFFFF5555;

// Faces whose glyph 'A' is a lone pixel column at x = 2 on every row but the first, so the cell
// geometry shows; every other glyph is blank.
ConsoleFonts test_fonts() {
    ConsoleFonts fonts;
    for (GlyphFace* face : {&fonts.face_8x16, &fonts.face_8x8}) {
        auto glyph = face->glyph('A');
        // Bit 7 is the leftmost pixel, so 0x80 >> 2 = 0x20 lights x = 2. The loop runs to the
        // glyph's own size and so fits both the 16-line and the 8-line face.
        for (size_t line = 1; line < glyph.size(); ++line) glyph[line] = 0x20;
    }
    return fonts;
}

TEST(ScreenRender, DacEntriesArePackedOpaqueRedGreenBlue) {
    // The six-bit levels must reach the full byte range: 63 gives FF and 21 gives 55, where a
    // plain shift by two would stop at FC and 54.
    EXPECT_EQ(to_argb(Rgb6{63, 21, 0}), 0xFFFF5500u);
}

TEST(ScreenRender, TextCellsInTheirAttributeColours) {
    const ConsoleFonts fonts = test_fonts();
    Vga vga;
    TextScreen text;
    text.set_cursor_visible(false);
    text.locate(1, 1);
    text.set_attribute(0x1E);  // yellow on blue
    text.write('A');
    text.locate(25, 80);
    text.set_attribute(0xCC);  // bit 7 is not part of the background: light red on red
    // This fills the last cell of the screen. The checks on the first cell below also show that
    // the write did not scroll the text up.
    text.write('A');
    Image image;
    render_screen(text, vga, fonts, true, image);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    EXPECT_EQ(image.at(2, 0), blue) << "the glyph's blank first row";
    EXPECT_EQ(image.at(2, 1), yellow);
    EXPECT_EQ(image.at(2, 15), yellow);
    EXPECT_EQ(image.at(3, 1), blue);
    EXPECT_EQ(image.at(10, 1), black) << "the next cell: a blank in light grey on black";
    // Rows and columns count from 1, pixels from 0: column 80 starts at 79 * 8 = 632 and row 25 at
    // 24 * 16 = 384.
    EXPECT_EQ(image.at(79 * 8 + 2, 24 * 16 + 1), light_red);
    EXPECT_EQ(image.at(79 * 8 + 2, 399), light_red);
    EXPECT_EQ(image.at(79 * 8 + 1, 399), 0xFFAA0000u);

    text.reset(50);
    text.set_cursor_visible(false);
    text.locate(50, 80);
    text.set_attribute(0x0E);
    text.write('A');
    render_screen(text, vga, fonts, true, image);
    ASSERT_EQ(image.height, 400) << "80x50 is 640x400 too, in 8x8 cells";
    EXPECT_EQ(image.at(79 * 8 + 2, 49 * 8), black);
    EXPECT_EQ(image.at(79 * 8 + 2, 49 * 8 + 1), yellow);
}

TEST(ScreenRender, CursorIsABlinkingUnderlineInTheCellsForeground) {
    const ConsoleFonts fonts = test_fonts();
    Vga vga;
    TextScreen text;
    text.locate(3, 5);
    text.set_attribute(0x1E);
    text.write(' ');
    text.locate(3, 5);  // the cursor on the yellow-on-blue blank
    Image image;
    const int left = 4 * 8, top = 2 * 16;
    render_screen(text, vga, fonts, true, image);
    EXPECT_EQ(image.at(left, top + 12), blue);
    EXPECT_EQ(image.at(left, top + 13), yellow);
    EXPECT_EQ(image.at(left + 7, top + 14), yellow);
    EXPECT_EQ(image.at(left, top + 15), blue);
    EXPECT_EQ(image.at(left + 8, top + 13), black) << "one cell wide";

    render_screen(text, vga, fonts, false, image);
    EXPECT_EQ(image.at(left, top + 13), blue) << "the off phase";
    text.set_cursor_visible(false);
    render_screen(text, vga, fonts, true, image);
    EXPECT_EQ(image.at(left, top + 13), blue) << "hidden";

    text.set_attribute(0x07);
    text.reset(50);
    text.locate(50, 1);
    render_screen(text, vga, fonts, true, image);
    EXPECT_EQ(image.at(0, 49 * 8 + 5), black);
    EXPECT_EQ(image.at(0, 49 * 8 + 6), light_grey);
    EXPECT_EQ(image.at(0, 49 * 8 + 7), light_grey);

    // The phase repeats every 500 ms, on for the first 250 and off for the rest; 1000 ms is the
    // start of the third period.
    EXPECT_TRUE(cursor_blink_on(milliseconds(0)));
    EXPECT_TRUE(cursor_blink_on(milliseconds(249)));
    EXPECT_FALSE(cursor_blink_on(milliseconds(250)));
    EXPECT_FALSE(cursor_blink_on(milliseconds(499)));
    EXPECT_TRUE(cursor_blink_on(milliseconds(1000)));
}

TEST(ScreenRender, PixelModesThroughTheCurrentPalette) {
    const ConsoleFonts fonts = test_fonts();
    TextScreen text;
    Vga vga;
    vga.set_mode(VideoMode::mode13);
    vga.plot(319, 199, 200);
    vga.plot(0, 0, 1);
    // The entry changes after the pixel was plotted, and the pixel must still show the new colour:
    // the screen holds indices, and the palette is applied at rendering.
    vga.set_palette(200, Rgb6{63, 0, 42});
    Image image;
    render_screen(text, vga, fonts, true, image);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    EXPECT_EQ(image.at(319, 199), 0xFFFF00AAu);
    EXPECT_EQ(image.at(0, 0), blue) << "the default palette's colour 1";
    EXPECT_EQ(image.at(1, 0), black);

    vga.set_mode(VideoMode::mode12);
    vga.plot(639, 479, 12);
    render_screen(text, vga, fonts, true, image);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    EXPECT_EQ(image.at(639, 479), light_red);
    // Pixel (0, 0) had colour 1 in mode 13h, so black here means nothing of the earlier picture is
    // left in the reused image.
    EXPECT_EQ(image.at(0, 0), black);
}

TEST(ScreenRender, NewFrameOnlyWhenSomethingVisibleChanged) {
    TextScreen text;
    Vga vga;
    FrameKey key = frame_key(text, vga, true);
    EXPECT_EQ(frame_key(text, vga, true), key);
    EXPECT_NE(frame_key(text, vga, false), key) << "the cursor blinked";
    text.write('x');
    EXPECT_NE(frame_key(text, vga, true), key) << "a character";
    text.set_cursor_visible(false);
    key = frame_key(text, vga, true);
    EXPECT_EQ(frame_key(text, vga, false), key) << "a hidden cursor does not blink";

    vga.set_mode(VideoMode::mode13);
    EXPECT_NE(frame_key(text, vga, true), key) << "the mode";
    // The key is taken afresh after a change; otherwise the later comparisons would still see the
    // mode switch and not the change they are about.
    key = frame_key(text, vga, true);
    text.set_cursor_visible(true);
    text.write('y');
    EXPECT_EQ(frame_key(text, vga, false), key) << "the text screen is not shown in mode 13h";
    // No pixel of colour 7 is plotted in this test, so a palette change counts whether or not the
    // entry is in use.
    vga.set_palette(7, Rgb6{1, 2, 3});
    EXPECT_NE(frame_key(text, vga, true), key) << "a palette entry";
    key = frame_key(text, vga, true);
    vga.plot(5, 5, 9);
    EXPECT_NE(frame_key(text, vga, true), key) << "a pixel";
}

}  // namespace

