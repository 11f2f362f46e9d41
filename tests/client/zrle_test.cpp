// ZRLE rectangles: every kind of tile, partial tiles, one zlib stream across rectangles and
// updates (and a new one for a new connection), drawn as the same pixels sent Raw; the errors that
// end a session; and the stated length streamed, never held.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "client/settings.h"
#include "encoded_updates.h"
#include "support/farewell_text.h"
#include "support/rfb_messages.h"

namespace {

using namespace encoded_updates;
using test_messages::bytes;
using test_support::be32;
using test_support::zrle_encoder;
using test_support::zrle_run_length;
using test_support::zrle_tile_form;
using form = zrle_tile_form;

// 150 x 134: tiles 64, 64 and 22 wide, 64, 64 and 6 high, each in its own form (form_of), with
// pixels that form can hold.
constexpr form forms[] = {
    form::raw,          form::solid,        form::packed_palette,  // 2 values: 1 bit an index
    form::packed_palette, form::packed_palette, form::plain_runs,   // 4 values, 2 bits; 16 values, 4 bits
    form::palette_runs, form::plain_runs,   form::solid,
};
form form_of(size_t tile) { return forms[tile]; }

int tile_pixel(int tile, int x, int y) {
    switch (tile) {
        case 0: return (x * 7 + y * 13) % 230;
        case 1: return 90;
        case 2: return (x + y) % 3 == 0 ? 5 : 200;
        case 3: return 40 + (x / 3 + y) % 4 * 10;
        case 4: return 100 + (x * 5 + y * 3) % 16;
        // Runs of 300 and more (length bytes of 255), runs across rows, the last run to the tile's
        // end (64 x 64 minus 1000 pixels).
        case 5: return y * 22 + x < 300 ? 1 : y * 22 + x < 1000 ? 2 + (x % 2) * (y / 20) : 3;
        case 6: return y * 64 + x < 2 ? 7 : y * 64 + x < 70 ? 8 + x % 3 : y < 3 ? 9 : 10 + x % 120 / 10;
        case 7: return x % 5 == 0 ? 60 : 61;
        default: return 33;
    }
}

test_support::picture every_kind_of_tile() {
    return make_picture(150, 134, [](int x, int y) { return tile_pixel(y / 64 * 3 + x / 64, x % 64, y % 64); });
}

class Zrle : public DecoderTest {
protected:
    // One ZRLE rectangle's update with data of `inflated` as it is (the rules need not hold).
    byte_string update_inflating_to(uint16_t width, uint16_t height, const byte_string& inflated) {
        zrle_encoder encoder;
        const byte_string compressed = encoder.compress(inflated);
        return update_of(1, 0, width, height, rfb::encoding_zrle, be32(static_cast<uint32_t>(compressed.size())) + compressed);
    }
    void expect_farewell_with(const std::string& reason) {
        std::vector<std::string> expected = test_support::farewell_rows;
        expected.push_back(reason);
        EXPECT_EQ(text_rows(), expected);
    }
};

TEST_F(Zrle, EveryKindOfTileDrawsTheSamePictureAsRaw) {
    const test_support::picture pixels = every_kind_of_tile();
    for (const auto& [x, y] : {std::pair{0, 0}, {250, 150}}) {
        SCOPED_TRACE("at " + std::to_string(x) + ", " + std::to_string(y));
        zrle_encoder encoder;
        expect_same_picture(update_of(x, y, 150, 134, rfb::encoding_zrle, encoder.data(pixels, form_of)),
                            raw_update(x, y, pixels));
    }
}

TEST_F(Zrle, AnyCutOfTheReadsDrawsTheSamePicture) {
    // A smaller picture, so that every cut is tried: partial tiles 6 wide and 2 high, each form once.
    const test_support::picture pixels = make_picture(70, 66, [](int x, int y) {
        if (x < 64 && y < 64) return (x * 3 + y) % 40 < 30 ? 4 : 5 + x / 16;  // palette runs
        if (y < 64) return (x + y) % 2 == 0 ? 6 : 7;                          // packed palette
        if (x < 64) return x < 40 ? 8 : 9;                                    // plain runs
        return 100 + x;                                                       // raw
    });
    const form small_forms[] = {form::palette_runs, form::packed_palette, form::plain_runs, form::raw};
    zrle_encoder encoder;
    const byte_string data = encoder.data(pixels, [&](size_t tile) { return small_forms[tile]; });
    expect_same_in_every_split(update_of(2, 1, 70, 66, rfb::encoding_zrle, data), raw_update(2, 1, pixels));
}

// Packed indices are unpacked a byte at a time: each width leaves its own last part-byte of a row,
// for each index size (2 values: 1 bit, 3 and 4: 2 bits, 5 to 16: 4 bits).
TEST_F(Zrle, PackedIndicesOfEveryRowWidthDrawTheSamePicture) {
    for (const int values : {2, 3, 16}) {
        for (const int width : {1, 3, 5, 7, 9, 63, 64}) {
            SCOPED_TRACE(std::to_string(values) + " values, " + std::to_string(width) + " wide");
            const test_support::picture pixels =
                make_picture(static_cast<uint16_t>(width), 3, [&](int x, int y) { return 20 + (x * 5 + y) % values; });
            zrle_encoder encoder;
            expect_same_picture(update_of(3, 2, pixels.width, 3, rfb::encoding_zrle,
                                          encoder.data(pixels, [](size_t) { return form::packed_palette; })),
                                raw_update(3, 2, pixels));
        }
    }
}

TEST_F(Zrle, OneStreamCarriesFromRectangleToRectangleAndUpdateToUpdate) {
    const test_support::picture pixels = every_kind_of_tile();
    const test_support::picture one = make_picture(1, 1, [](int, int) { return 17; });
    // In the order the stream must be read. The later rectangles repeat the first one's tiles, so
    // their data refers back to its.
    zrle_encoder encoder;
    const byte_string big = encoder.data(pixels, form_of);
    const byte_string small = encoder.data(one, [](size_t) { return form::solid; });
    const byte_string first = test_messages::update_header(2) + test_messages::rectangle(0, 0, 150, 134, big, rfb::encoding_zrle) +
                              test_messages::rectangle(160, 0, 1, 1, small, rfb::encoding_zrle);
    const byte_string second = update_of(160, 60, 150, 134, rfb::encoding_zrle, encoder.data(pixels, form_of));
    // A rectangle without pixels still carries its (empty) piece of the stream.
    const byte_string empty = update_of(5, 5, 0, 0, rfb::encoding_zrle, encoder.data({}, form_of));
    const byte_string third = update_of(20, 150, 1, 1, rfb::encoding_zrle, encoder.data(one, [](size_t) { return form::raw; }));
    expect_same_picture({first, second, empty, third},
                        {raw_update(0, 0, pixels), raw_update(160, 0, one), raw_update(160, 60, pixels), raw_update(20, 150, one)});
}

// Mended: the stream belongs to a connection. A new one (the true-colour retry) is a new session
// with a new stream, which a decoder that kept the old one would take for corrupt data.
TEST_F(Zrle, ANewConnectionStartsANewStream) {
    const test_support::picture pixels = every_kind_of_tile();
    zrle_encoder old_server;
    ASSERT_TRUE(handle(update_of(0, 0, 150, 134, rfb::encoding_zrle, old_server.data(pixels, form_of))));

    renew_session();
    client::options command_line;
    command_line.encodings = every_encoding;
    ASSERT_EQ(run_to_end([&] { choose_settings(command_line, rfb::display_mode::vga256); }), std::nullopt);
    zrle_encoder new_server;
    EXPECT_TRUE(handle(update_of(0, 0, 150, 134, rfb::encoding_zrle, new_server.data(pixels, form_of))));
    EXPECT_EQ(left_in_buffer(), "");
}

TEST_F(Zrle, CompressedBytesThatInflateToNothingAreConsumed) {
    const test_support::picture pixels = every_kind_of_tile();
    zrle_encoder encoder;
    byte_string compressed = encoder.compress(zrle_encoder::tiles(pixels, form_of));
    for (int i = 0; i < 3000; ++i) compressed += test_support::empty_stored_block;
    const byte_string message = update_of(0, 0, 150, 134, rfb::encoding_zrle,
                                          be32(static_cast<uint32_t>(compressed.size())) + compressed);
    expect_same_picture(message, raw_update(0, 0, pixels));
    start_display(colour_map_320x200);
    received(message + test_messages::bell);
    EXPECT_TRUE(rfb::handle_framebuffer_update(session()));
    EXPECT_EQ(left_in_buffer(), test_messages::bell);
}

TEST_F(Zrle, DataThatBreaksTheRulesEndsTheSessionWithAReason) {
    struct Case {
        const char* name;
        uint16_t width, height;
        byte_string inflated;
        std::string reason;
    };
    const std::string index_past = "The server sent a ZRLE palette index past the tile's palette.";
    const std::string run_past = "The server sent a ZRLE run that goes past the end of its tile.";
    const Case cases[] = {
        {"sub-encoding 17", 4, 1, bytes({17}), "The server sent a ZRLE tile of sub-encoding 17, which does not exist."},
        {"sub-encoding 127", 4, 1, bytes({127}), "The server sent a ZRLE tile of sub-encoding 127, which does not exist."},
        {"sub-encoding 129", 4, 1, bytes({129}), "The server sent a ZRLE tile of sub-encoding 129, which does not exist."},
        // Three values at 2 bits an index: index 3 is past them.
        {"packed index 3 of 3", 4, 1, bytes({3, 10, 11, 12, 0b00011011}), index_past},
        {"run palette index 2 of 2", 4, 1, bytes({130, 10, 11, 0, 2}), index_past},
        {"run palette index 5 of 2 with a run", 4, 1, bytes({130, 10, 11, 128 | 5, 0}), index_past},
        {"plain run of 5 in 4", 4, 1, bytes({128, 10, 4}), run_past},
        {"plain run after the first", 4, 1, bytes({128, 10, 1, 11, 2}), run_past},
        {"palette run of 5 in 4", 4, 1, bytes({130, 10, 11, 128 | 1, 4}), run_past},
        // A run length that never ends is stopped once it is longer than the tile.
        {"endless run", 64, 64, bytes({128, 10}) + byte_string(100, '\xFF'), run_past},
        {"a byte past the last tile", 4, 1, bytes({1, 10, 0}), "The server's ZRLE data goes on past the rectangle's last tile."},
        {"a tile past its data", 4, 2, bytes({0, 1, 2, 3, 4, 5}), "The server's ZRLE data ended inside a tile."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_display(colour_map_320x200);
        received(update_inflating_to(c.width, c.height, c.inflated));
        EXPECT_EQ(run_update_handler(), exit_failure);
        expect_farewell_with(c.reason);
    }
}

TEST_F(Zrle, ABrokenZlibStreamEndsTheSessionWithAReason) {
    struct Case {
        const char* name;
        byte_string compressed;
        std::string reason;
    };
    // A whole stream of its own, ended, with bytes behind its end.
    byte_string ended(64, '\0');
    uLongf size = ended.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(ended.data()), &size, reinterpret_cast<const Bytef*>("\x01\x0A"), 2), Z_OK);
    ended.resize(size);
    const Case cases[] = {
        {"not zlib", "\xFF\xFF\xFF\xFF", "The server's ZRLE data is not valid zlib data (incorrect header check)."},
        {"past the stream's end", ended + byte_string(2, '\0'), "The server's ZRLE data goes on past the end of its zlib stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_display(colour_map_320x200);
        received(update_of(1, 0, 4, 1, rfb::encoding_zrle, be32(static_cast<uint32_t>(c.compressed.size())) + c.compressed));
        EXPECT_EQ(run_update_handler(), exit_failure);
        expect_farewell_with(c.reason);
    }
}

// A length of 4 GiB stated, and a rectangle as large as the protocol allows: what comes is
// inflated and drawn piece by piece, and the receive buffer stays small however much comes. Cut
// off, the decoding stops as Raw's does; inflated data past the last tile ends the session at its
// first byte, however much more there is.
TEST_F(Zrle, TheStatedLengthIsStreamedNeverHeld) {
    // Solid tiles: 100 rows of 1024 across and more cover the screen.
    byte_string solid_tiles = bytes({1, 77});
    for (int i = 0; i < 100000; ++i) solid_tiles += bytes({1, i % 200});
    zrle_encoder encoder;
    byte_string compressed = encoder.compress(solid_tiles);
    for (int i = 0; i < 200000; ++i) compressed += test_support::empty_stored_block;
    driver.deliver_in_chunks(test_messages::rectangle(0, 0, 65535, 65535, be32(0xFFFFFFFF) + compressed, rfb::encoding_zrle),
                             4096);
    driver.set_state_when_drained(transport::state_peer_closed);
    received(test_messages::update_header(1));
    EXPECT_FALSE(rfb::handle_framebuffer_update(session()));
    EXPECT_EQ(pixel(0, 0), 77);
    EXPECT_EQ(writes().size(), 0u);
    // About a read, not the megabyte sent.
    EXPECT_LE(session().receive_buffer.capacity(), 4u * 4096);

    start_display(colour_map_320x200);
    zrle_encoder flooding;
    const byte_string flood = flooding.compress(bytes({1, 77}) + byte_string(1 << 24, '\x01'));
    driver.deliver_in_chunks(test_messages::rectangle(1, 0, 1, 1, be32(0xFFFFFFFF) + flood, rfb::encoding_zrle), 4096);
    received(test_messages::update_header(1));
    EXPECT_EQ(run_update_handler(), exit_failure);
    expect_farewell_with("The server's ZRLE data goes on past the rectangle's last tile.");
    EXPECT_LE(session().receive_buffer.capacity(), 4u * 4096);
}

}  // namespace
