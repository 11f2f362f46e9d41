// CopyRect rectangles: copies within what the screen shows come out as the same pixels sent Raw,
// overlapping ones included; a source the screen does not hold has the destination asked for
// again instead.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoded_updates.h"
#include "rfb/view.h"
#include "support/rfb_messages.h"

namespace {

using namespace encoded_updates;
using test_support::be16;

byte_string copy_update(uint32_t from_x, uint32_t from_y, uint32_t width, uint32_t height, uint32_t to_x, uint32_t to_y) {
    return update_of(to_x, to_y, width, height, rfb::encoding_copy_rect,
                     be16(static_cast<uint16_t>(from_x)) + be16(static_cast<uint16_t>(from_y)));
}

// The non-incremental request for an area.
byte_string area_request(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    return byte_string{'\x03', '\x00'} + test_messages::u16(x) + test_messages::u16(y) + test_messages::u16(width) +
           test_messages::u16(height);
}

class CopyRect : public DecoderTest {};

// All within what the 80 x 50 text screen shows too (server columns 2 to 81, rows 0 to 49).
TEST_F(CopyRect, CopiesWithinTheScreenDrawTheSamePictureAsRaw) {
    const picture pixels = make_picture(20, 12, [](int x, int y) { return (x * 11 + y * 7) % 230; });
    struct Case {
        const char* name;
        uint32_t from_x, from_y, width, height, to_x, to_y;
    };
    const Case cases[] = {
        {"apart", 4, 3, 20, 12, 40, 30},
        {"overlapping down and right", 4, 3, 20, 12, 9, 8},
        {"overlapping up and left", 10, 9, 14, 6, 4, 3},
        {"overlapping along the row", 4, 3, 20, 12, 7, 3},
        {"1x1", 23, 14, 1, 1, 60, 45},
        {"onto the screen's edges", 4, 3, 20, 12, 0, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What a server means: the source's pixels, as they were, at the destination.
        const picture copied = pixels.part(static_cast<int>(c.from_x - 4), static_cast<int>(c.from_y - 3),
                                           static_cast<int>(c.width), static_cast<int>(c.height));
        expect_same_picture({raw_update(4, 3, pixels), copy_update(c.from_x, c.from_y, c.width, c.height, c.to_x, c.to_y)},
                            {raw_update(4, 3, pixels), raw_update(c.to_x, c.to_y, copied)});
    }
    start_display(colour_map_320x200);
    ASSERT_TRUE(handle(raw_update(4, 3, pixels)));
    const byte_string copy = copy_update(4, 3, 20, 12, 9, 8);
    const screen_picture expected = draw(colour_map_320x200, {raw_update(4, 3, pixels), copy});
    for (size_t cut = 1; cut < copy.size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut));
        start_display(colour_map_320x200);
        ASSERT_TRUE(handle(raw_update(4, 3, pixels)));
        EXPECT_TRUE(handle(copy, {cut}));
        expect_same_screen(screen(), expected);
    }
}

TEST_F(CopyRect, ASourceTheScreenDoesNotHoldHasTheDestinationAskedForAgain) {
    struct Case {
        display shown;
        uint32_t from_x, from_y, width, height, to_x, to_y;
        bool asked;
    };
    const Case cases[] = {
        // Sources past the screen's right or bottom edge.
        {every_display[0], 0, 195, 10, 10, 50, 50, true},
        {every_display[0], 315, 10, 10, 10, 20, 20, true},
        {every_display[1], 100, 475, 10, 10, 600, 0, true},
        // Text: columns 0 to 79 and rows 0 to 49 are shown.
        {every_display[2], 75, 10, 10, 10, 2, 2, true},
        {every_display[2], 10, 45, 10, 10, 70, 0, true},
        // Neither source nor destination shown: nothing to ask for.
        {every_display[2], 100, 100, 10, 10, 200, 0, false},
        {every_display[0], 0, 300, 10, 10, 400, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shown.name) + ", from " + std::to_string(c.from_x) + ", " + std::to_string(c.from_y));
        start_display(c.shown);
        const screen_picture before = screen();
        EXPECT_TRUE(handle(copy_update(c.from_x, c.from_y, c.width, c.height, c.to_x, c.to_y)));
        EXPECT_EQ(screen(), before);
        std::vector<byte_string> requests;
        if (c.asked) requests.push_back(area_request(c.to_x, c.to_y, c.width, c.height));
        requests.push_back(test_messages::incremental_request(session().screen_width, session().screen_height));
        EXPECT_EQ(writes(), requests);
    }
}

// The overview shows all of the desktop and keeps no copy of it: a copy anywhere on the desktop
// has its destination asked for.
TEST_F(CopyRect, InTheOverviewEveryDestinationOnTheDesktopIsAskedFor) {
    start_display(colour_map_320x200);
    session().desktop_width = 1024;
    session().desktop_height = 768;
    rfb::toggle_overview(session(), {0, 0});
    ASSERT_TRUE(session().view.overview);
    driver.clear_records();
    EXPECT_TRUE(handle(copy_update(0, 0, 10, 10, 800, 600)));
    ASSERT_FALSE(writes().empty());
    EXPECT_EQ(writes().front(), area_request(800, 600, 10, 10)) << "far outside what 1:1 would show";
}

}  // namespace
