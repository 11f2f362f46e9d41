// The view over a desktop larger than the screen: panning keeps what stays visible and asks for the
// exposed strips only, the scaled overview averages blocks of pixels, and screen positions map back
// to the desktop pixels drawn there.

#include "rfb/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rfb/framebuffer_update.h"
#include "rfb/pixel_colours.h"
#include "rfb/screen_sink.h"
#include "encoded_updates.h"
#include "server_messages.h"

namespace {

using namespace test_messages;

byte_string request(bool incremental, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return byte_string{'\x03', static_cast<char>(incremental ? 1 : 0)} + u16(x) + u16(y) + u16(w) + u16(h);
}

class View : public SessionFixture {
protected:
    void enter(rfb::display_mode mode, uint16_t desktop_width, uint16_t desktop_height) {
        use_mode(mode);
        session().desktop_width = desktop_width;
        session().desktop_height = desktop_height;
    }
};

TEST_F(View, APanKeepsWhatStaysVisibleAndAsksForTheExposedStripOnly) {
    enter(rfb::display_mode::vga256, 1024, 768);
    // Desktop column 40 (screen column 40) marked; the whole start area drawn.
    rfb::fill_rectangle(session(), 40, 0, 1, 768, 9);
    ASSERT_EQ(machine.vga().pixel(40, 50), 9);

    ASSERT_TRUE(rfb::pan_view(session(), 40, 0));  // an eighth of the screen to the right
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{40, 0}));
    EXPECT_EQ(machine.vga().pixel(0, 50), 9) << "the mark moved with the picture";
    EXPECT_EQ(machine.vga().pixel(40, 50), 0);
    // Only what came into view: the new columns.
    EXPECT_EQ(writes(), (std::vector<byte_string>{request(false, 320, 0, 40, 200)}));
    // From then on the incremental requests cover the view.
    driver.clear_records();
    received(update_header(0));
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(writes(), (std::vector<byte_string>{request(true, 40, 0, 320, 200)}));

    // A second pan keeps everything it held: just the new strip.
    driver.clear_records();
    ASSERT_TRUE(rfb::pan_view(session(), 0, 25));
    EXPECT_EQ(writes(), (std::vector<byte_string>{request(false, 40, 200, 320, 25)}));
}

// The start area, the screen's size from (0, 0), reaches past a desktop smaller than the screen:
// RFB 3.3 sessions ask for it as always; newer ones only for what the desktop has (wayvnc 0.5
// crashes on the rest).
TEST_F(View, TheStartAreaIsHeldInsideTheDesktopBeyondRfb33) {
    enter(rfb::display_mode::vga16, 600, 400);
    EXPECT_EQ(rfb::requested_area(session()), (rfb::desktop_area{0, 0, 640, 480}));
    session().protocol = rfb::rfb_3_8;
    EXPECT_EQ(rfb::requested_area(session()), (rfb::desktop_area{0, 0, 600, 400}));
}

TEST_F(View, TheViewStopsAtTheDesktopsEdgesAndReachesEveryPixel) {
    enter(rfb::display_mode::vga256, 1024, 768);
    EXPECT_FALSE(rfb::pan_view(session(), -1, 0)) << "the start is at the left edge";
    EXPECT_TRUE(rfb::pan_view(session(), 5000, 5000));
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{1024 - 320, 768 - 200}));
    EXPECT_EQ(rfb::desktop_under(session(), {319, 199}), (rfb::desktop_point{1023, 767}));
    EXPECT_TRUE(rfb::pan_view(session(), -1000, -1000));
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{0, 0})) << "row 0 and column 0 are reachable";

    start_afresh();
    enter(rfb::display_mode::vga256, 300, 150);  // smaller than the screen: nothing moves
    EXPECT_FALSE(rfb::pan_view(session(), 40, 25));
    EXPECT_TRUE(writes().empty());

    start_afresh();
    enter(rfb::display_mode::text, 200, 100);
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{0, 0})) << "text mode starts at the corner too";
    EXPECT_EQ(rfb::desktop_under(session(), {0, 0}), (rfb::desktop_point{0, 0}));
    ASSERT_TRUE(rfb::pan_view(session(), 500, 500));
    EXPECT_EQ(rfb::desktop_under(session(), {79, 49}), (rfb::desktop_point{199, 99}));
}

TEST_F(View, TheOverviewAveragesBlocksAndKeepsTheAspect) {
    enter(rfb::display_mode::vga16, 1920, 1080);
    session().true_colour = true;
    rfb::toggle_overview(session(), {0, 0});
    ASSERT_TRUE(session().view.overview);
    // 1920x1080 into 640x480: a third, 640x360, with 60 black rows above and below.
    EXPECT_EQ(session().view.scaled.left, 0);
    EXPECT_EQ(session().view.scaled.top, 60);
    EXPECT_EQ(session().view.scaled.height, 360);
    EXPECT_EQ(writes().back(), request(false, 0, 0, 1920, 1080));

    // White everywhere, then a 3x3 block (one cell) half... a checker of white and black: the
    // cell shows the nearest colour of their average, grey; a whole block of white stays white.
    rfb::begin_rectangle(session());
    rfb::fill_rectangle(session(), 0, 0, 1920, 1080, 0xFF);
    byte_string checker;
    for (int i = 0; i < 9; ++i) checker += static_cast<char>(i % 2 ? 0x00 : 0xFF);
    rfb::begin_rectangle(session());
    for (int row = 0; row < 3; ++row) rfb::draw_pixel_run(session(), 300, 300 + row, checker.substr(static_cast<size_t>(row) * 3, 3));
    EXPECT_EQ(machine.vga().pixel(100, 60 + 100), 7) << "white and black average to light grey";
    EXPECT_EQ(machine.vga().pixel(101, 160), 15);
    EXPECT_EQ(machine.vga().pixel(100, 59), 0) << "the bar above stays black";
    // The pointer over that cell names a pixel of its block.
    EXPECT_EQ(rfb::desktop_under(session(), {100, 160}), (rfb::desktop_point{301, 301}));
    // A copy cannot be made from a scaled picture.
    EXPECT_FALSE(rfb::copy_rectangle(session(), 0, 0, 10, 10, 100, 100));

    // Back to 1:1, centred where the pointer was.
    driver.clear_records();
    rfb::toggle_overview(session(), {960, 540});
    EXPECT_FALSE(session().view.overview);
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{960 - 320, 540 - 240}));
    EXPECT_EQ(writes(), (std::vector<byte_string>{request(false, 640, 300, 640, 480)}));
}

TEST_F(View, TheOverviewUsesTheColourMapInEveryMode) {
    enter(rfb::display_mode::text, 800, 500);
    rfb::set_colour_map_entry(session().colour_map, 5, {255, 255, 0});
    rfb::toggle_overview(session(), {0, 0});
    // 800x500 into 80x50: a tenth, every cell a 10x10 block.
    EXPECT_EQ(session().view.scaled.width, 80);
    rfb::fill_rectangle(session(), 0, 0, 10, 10, 5);
    EXPECT_EQ(machine.text().cell(1, 1).attribute & 0x0F, 14) << "yellow, from the map";
    EXPECT_EQ(machine.text().cell(1, 2).attribute & 0x0F, 0);
}

TEST_F(View, AResizeHoldsTheViewInsideTheNewDesktop) {
    enter(rfb::display_mode::vga256, 1024, 768);
    ASSERT_TRUE(rfb::pan_view(session(), 5000, 5000));
    session().desktop_width = 800;
    session().desktop_height = 150;
    driver.clear_records();
    rfb::desktop_resized(session());
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{480, 0}));
    EXPECT_EQ(writes(), (std::vector<byte_string>{request(false, 480, 0, 320, 150)}));

    session().desktop_width = 0;  // a desktop of nothing: nothing asked for, nothing drawn
    session().desktop_height = 0;
    rfb::toggle_overview(session(), {0, 0});
    rfb::fill_rectangle(session(), 0, 0, 100, 100, 7);
    EXPECT_EQ(rfb::requested_area(session()), (rfb::desktop_area{0, 0, 0, 0}));
}

// The overview shows each block's average however its rectangle arrives: Raw row by row or in two
// rectangles that split the blocks, RRE and Hextile as a background with subrectangles over it
// (Hextile's tiles splitting blocks), ZRLE in runs; a rectangle drawn again changes nothing, and one
// over part of a block replaces that part.
using test_support::picture;

class OverviewDrawing : public encoded_updates::DecoderTest {
protected:
    // The 320x200 screen in true colour (BGR233) showing a 1920x1080 desktop: blocks of 6x6 pixels,
    // the desktop from row 10 of the screen.
    void start_overview() {
        start_display(encoded_updates::every_display[3]);
        session().desktop_width = 1920;
        session().desktop_height = 1080;
        session().view = {};
        rfb::toggle_overview(session(), {0, 0});
        driver.clear_records();
    }

    // The cell of each block of `pixels` (drawn at the desktop's origin) in the colour nearest its
    // average, or the first cell that is not.
    std::string block_mismatch(const picture& pixels) {
        for (int row = 0; row < pixels.height / 6; ++row) {
            for (int column = 0; column < pixels.width / 6; ++column) {
                float red = 0, green = 0, blue = 0;
                for (int y = row * 6; y < row * 6 + 6; ++y) {
                    for (int x = column * 6; x < column * 6 + 6; ++x) {
                        const rfb::rgb8 c = rfb::pixel_colour(session(), pixels.at(x, y));
                        red += c.red;
                        green += c.green;
                        blue += c.blue;
                    }
                }
                const auto mean = [](float sum) { return static_cast<uint8_t>(sum / 36 + 0.5f); };
                const uint8_t want = rfb::nearest_screen_colour(session(), {mean(red), mean(green), mean(blue)});
                const uint8_t shown = machine.vga().pixel(column, 10 + row);
                if (shown != want) {
                    return "cell (" + std::to_string(column) + ", " + std::to_string(row) + ") is " +
                           std::to_string(shown) + ", want " + std::to_string(want);
                }
            }
        }
        return {};
    }
};

TEST_F(OverviewDrawing, EachBlockShowsItsAverageWhateverTheEncoding) {
    constexpr uint8_t red = 0x07, blue = 0xC0, white = 0xFF, black = 0x00;
    // Blocks across: red; red in 4 of 6 columns; a checker of red and blue; white rows on black.
    const picture pixels = encoded_updates::make_picture(48, 24, [&](int x, int y) {
        switch ((x / 6) % 4) {
            case 0: return red;
            case 1: return x % 6 < 4 ? red : black;
            case 2: return (x + y) % 2 == 0 ? red : blue;
            default: return y % 2 == 0 ? white : black;
        }
    });
    const auto form = [](size_t) { return test_support::zrle_tile_form::plain_runs; };
    test_support::zrle_encoder zrle;
    const std::vector<std::pair<const char*, byte_string>> updates = {
        {"Raw", encoded_updates::raw_update(0, 0, pixels)},
        // As servers cut a large update: the blocks' rows split between two rectangles.
        {"Raw, in two rectangles", test_messages::update_header(2) +
                                       test_messages::rectangle(0, 0, 48, 3, pixels.pixels.substr(0, 48 * 3)) +
                                       test_messages::rectangle(0, 3, 48, 21, pixels.pixels.substr(48 * 3))},
        {"RRE", encoded_updates::update_of(0, 0, 48, 24, rfb::encoding_rre, test_support::rre_data(pixels))},
        {"Hextile", encoded_updates::update_of(0, 0, 48, 24, rfb::encoding_hextile, test_support::hextile_data(pixels))},
        {"Hextile, a raw tile", encoded_updates::update_of(0, 0, 48, 24, rfb::encoding_hextile,
                                                           test_support::hextile_data(pixels, {1}))},
        {"ZRLE", encoded_updates::update_of(0, 0, 48, 24, rfb::encoding_zrle, zrle.data(pixels, form))},
    };
    for (const auto& [name, update] : updates) {
        SCOPED_TRACE(name);
        start_overview();
        ASSERT_TRUE(handle(update));
        EXPECT_EQ(block_mismatch(pixels), "");
        if (std::string(name) == "Raw") {
            ASSERT_TRUE(handle(update));
            EXPECT_EQ(block_mismatch(pixels), "") << "drawn again, the same";
        }
    }

    // White over the left half of the first block: half red, half white.
    start_overview();
    ASSERT_TRUE(handle(encoded_updates::raw_update(0, 0, pixels)));
    ASSERT_TRUE(handle(test_messages::update(0, 0, 3, 6, byte_string(18, static_cast<char>(white)))));
    picture changed = pixels;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 3; ++x) changed.pixels[static_cast<size_t>(y * 48 + x)] = static_cast<char>(white);
    EXPECT_EQ(block_mismatch(changed), "");
}

// The desktop can be 65535 pixels each way: the view's place past 32767 (where 16 bits end) still
// draws, asks for and names the pixels it shows.
TEST_F(View, TheViewReachesTheFarCornerOfTheLargestDesktop) {
    enter(rfb::display_mode::vga256, 65535, 65535);
    ASSERT_TRUE(rfb::pan_view(session(), 70000, 70000));
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{65535 - 320, 65535 - 200}));
    EXPECT_EQ(writes(), (std::vector<byte_string>{request(false, 65535 - 320, 65535 - 200, 320, 200)}))
        << "nothing of the start area is left in view";
    EXPECT_EQ(rfb::desktop_under(session(), {319, 199}), (rfb::desktop_point{65534, 65534}));
    rfb::fill_rectangle(session(), 65534, 65534, 1, 1, 9);
    EXPECT_EQ(machine.vga().pixel(319, 199), 9);

    // Back from the overview to its middle.
    rfb::toggle_overview(session(), {0, 0});
    driver.clear_records();
    rfb::toggle_overview(session(), {40000, 33000});
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{40000 - 160, 33000 - 100}));
    EXPECT_EQ(writes(), (std::vector<byte_string>{request(false, 40000 - 160, 33000 - 100, 320, 200)}));
}

}  // namespace
