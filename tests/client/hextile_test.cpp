// Hextile rectangles: every kind of tile, partial tiles at the right and bottom, the background and
// foreground carried from tile to tile, drawn as the same pixels sent Raw; and what ends a session.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "encoded_updates.h"
#include "support/farewell_text.h"

namespace {

using namespace encoded_updates;
using test_messages::bytes;
using test_support::hextile_data;

// Tile by tile (4 across, 16, 16, 16 and 5 wide; 3 down, 16, 16 and 3 high), each made to need a
// particular leading byte of a real encoder; tile 7 is sent raw.
int tile_pixel(int tile, int x, int y, int width, int height) {
    // Subrectangles that reach the tile's right and bottom edges.
    const bool shape = (x * 3 + y * 5) % 7 < 2 || x == width - 1 || y == height - 1;
    switch (tile) {
        case 0: return 10;                                            // background given
        case 1: return 10;                                            // nothing given: all carried
        case 2: return shape ? 20 : 10;                               // foreground given
        case 3: return shape ? 20 : 10;                               // both carried
        case 4: return shape ? 20 : 30;                               // background given, foreground carried
        case 5: return shape ? 21 + (x + y) % 3 : 30;                 // coloured
        case 6: return shape ? 20 : 30;                               // foreground carried over a coloured tile
        case 7: return (x * 7 + y * 11) % 200;                        // raw
        case 8: return shape ? 20 : 30;                               // after a raw tile: both given again
        case 9: return shape ? 60 + x % 4 : 50;                       // background given, coloured
        case 10: return (x + y) % 2 == 0 ? 50 : 70 + (x * 13 + y) % 150;  // noise, coloured
        default: return x == 2 && y == 1 ? 60 : 50;                   // a 1x1 subrectangle in a new foreground
    }
}

picture every_kind_of_tile() {
    return make_picture(53, 35, [](int x, int y) {
        const int column = x / 16, row = y / 16;
        const int width = column == 3 ? 5 : 16, height = row == 2 ? 3 : 16;
        return tile_pixel(row * 4 + column, x % 16, y % 16, width, height);
    });
}

class Hextile : public DecoderTest {};

TEST_F(Hextile, EveryKindOfTileDrawsTheSamePictureAsRaw) {
    const picture pixels = every_kind_of_tile();
    std::set<uint8_t> flags;
    const byte_string data = hextile_data(pixels, {7}, &flags);
    // Raw; background alone; nothing; foreground and subrectangles; subrectangles alone;
    // background and subrectangles; coloured with and without background; all three.
    EXPECT_EQ(flags, (std::set<uint8_t>{1, 2, 0, 4 | 8, 8, 2 | 8, 8 | 16, 2 | 8 | 16, 2 | 4 | 8}));

    // At the screen's left edge (server column 0 is not shown), and across its right and bottom.
    for (const auto& [x, y] : {std::pair{0, 0}, {290, 180}}) {
        SCOPED_TRACE("at " + std::to_string(x) + ", " + std::to_string(y));
        expect_same_picture(update_of(x, y, 53, 35, rfb::encoding_hextile, data), raw_update(x, y, pixels));
    }
    expect_same_in_every_split(update_of(5, 7, 53, 35, rfb::encoding_hextile, data), raw_update(5, 7, pixels));
}

TEST_F(Hextile, OnePixelRectanglesAndTileAfterTile) {
    const picture one = make_picture(1, 1, [](int, int) { return 42; });
    expect_same_picture(update_of(3, 3, 1, 1, rfb::encoding_hextile, hextile_data(one)), raw_update(3, 3, one));
    expect_same_picture(update_of(3, 3, 1, 1, rfb::encoding_hextile, hextile_data(one, {0})), raw_update(3, 3, one));
    // Two rectangles in one update: the second's first tile gives its background afresh.
    const picture pixels = every_kind_of_tile();
    const byte_string both = test_messages::update_header(2) +
                             test_messages::rectangle(10, 10, 53, 35, hextile_data(pixels), rfb::encoding_hextile) +
                             test_messages::rectangle(70, 50, 53, 35, hextile_data(pixels, {0, 5}), rfb::encoding_hextile);
    expect_same_picture({both}, {raw_update(10, 10, pixels), raw_update(70, 50, pixels)});
}

TEST_F(Hextile, DataThatBreaksTheRulesEndsTheSessionWithAReason) {
    struct Case {
        const char* name;
        uint16_t width, height;
        byte_string data;
        std::string reason;
    };
    const std::string past = "The server sent a Hextile subrectangle that reaches past its tile.";
    const Case cases[] = {
        {"flag 32", 16, 16, bytes({32}), "The server sent a Hextile tile of sub-encoding 32, which does not exist."},
        {"flags 255", 16, 16, bytes({255}), "The server sent a Hextile tile of sub-encoding 255, which does not exist."},
        // A partial tile 5 wide and 3 high: x 4 width 2; y 2 height 2.
        {"past the right", 21, 3, bytes({2 | 8, 0, 1, 0x00, 0xF0}) + bytes({8, 1, 0x40, 0x10}), past},
        {"past the bottom", 5, 3, bytes({2 | 8, 0, 1, 0x02, 0x01}), past},
        {"coloured, past", 5, 3, bytes({2 | 8 | 16, 0, 1, 9, 0x00, 0x50}), past},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_display(colour_map_320x200);
        received(update_of(1, 0, c.width, c.height, rfb::encoding_hextile, c.data));
        EXPECT_EQ(run_update_handler(), exit_failure);
        std::vector<std::string> expected = test_support::farewell_rows;
        expected.push_back(c.reason);
        EXPECT_EQ(text_rows(), expected);
    }
}

// A rectangle as large as the protocol allows, of tiles that carry everything (one byte each),
// cut off a megabyte in: what arrived is drawn, the receive buffer stays small.
TEST_F(Hextile, AHugeRectangleIsStreamedTileByTile) {
    const byte_string data = bytes({2, 77}) + byte_string(1 << 20, '\0');
    driver.deliver_in_chunks(test_messages::rectangle(0, 0, 65535, 65535, data, rfb::encoding_hextile), 4096);
    driver.set_state_when_drained(transport::state_peer_closed);
    received(test_messages::update_header(1));
    EXPECT_FALSE(rfb::handle_framebuffer_update(session()));
    EXPECT_EQ(pixel(0, 0), 77);
    EXPECT_EQ(pixel(319, 199), 77);
    // About a read and a tile's fields, not the megabyte sent.
    EXPECT_LE(session().receive_buffer.capacity(), 4u * 4096);
}

}  // namespace
