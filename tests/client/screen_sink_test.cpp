// The screen sink's fills and copies, in the desktop's coordinates through the placement of the
// view (server pixel (x, y) at column x - 1, row y + 1; in text mode the same numbers as cells
// counted from 1).

#include "rfb/screen_sink.h"

#include <gtest/gtest.h>

#include <tuple>

#include "rfb/framebuffer_update.h"
#include "server_messages.h"

namespace {

using namespace test_messages;

class ScreenSink : public SessionFixture {};

TEST_F(ScreenSink, AFillCoversItsAreaOnTheScreenAndNothingElse) {
    use_mode(rfb::display_mode::vga256);
    // Reaches past the right and bottom edges, and past the desktop's 16-bit corner.
    rfb::fill_rectangle(session(), 300, 190, 65535, 65535, 77);
    for (const auto& [x, y, expected] : {std::tuple{300, 190, 77}, {319, 199, 77}, {299, 190, 0}, {300, 189, 0}}) {
        EXPECT_EQ(machine.vga().pixel(x, y), expected) << x << "," << y;
    }

    use_mode(rfb::display_mode::text);
    session().view.origin = {2, 0};  // server columns 0 and 1 fall before the screen
    rfb::fill_rectangle(session(), 0, 48, 4, 10, 17 * 14);
    EXPECT_EQ(machine.text().cell(49, 1).attribute & 0x0F, 14);
    EXPECT_EQ(machine.text().cell(50, 2).attribute & 0x0F, 14);
    EXPECT_EQ(machine.text().cell(50, 3).attribute & 0x0F, 7) << "the fill's fourth column is the third cell";
    EXPECT_EQ(machine.text().cell(48, 1).attribute & 0x0F, 7);
}

TEST_F(ScreenSink, ACopyMovesWhatTheScreenShowsOrSaysItCannot) {
    use_mode(rfb::display_mode::vga16);
    received(update(11, 9, 3, 2, bytes({255, 0, 255, 0, 255, 0})));
    rfb::handle_framebuffer_update(session());
    // Server (11, 9) is on screen column 11, row 9.
    ASSERT_EQ(machine.vga().pixel(11, 9), 15);
    EXPECT_TRUE(rfb::copy_rectangle(session(), 11, 9, 3, 2, 101, 51));
    EXPECT_EQ(machine.vga().pixel(101, 51), 15);
    EXPECT_EQ(machine.vga().pixel(102, 51), 0);
    EXPECT_EQ(machine.vga().pixel(102, 52), 15);
    // A source partly before the screen (the view panned on: server column 0 is column -1), or
    // past it: not copied.
    const uint64_t before = machine.vga().generation();
    session().view.origin = {1, 0};
    EXPECT_FALSE(rfb::copy_rectangle(session(), 0, 0, 10, 10, 200, 200));
    EXPECT_FALSE(rfb::copy_rectangle(session(), 600, 470, 100, 100, 0, 0));
    EXPECT_EQ(machine.vga().generation(), before);
}

}  // namespace
