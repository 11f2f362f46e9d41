// SetColourMapEntries into the palette, the handler called the way the main loop calls it.

#include "rfb/colour_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/vga.h"
#include "rfb/receive_buffer.h"
#include "server_messages.h"
#include "transport/transport.h"

namespace {

using namespace test_messages;

class ColourMap : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        use_mode(rfb::display_mode::vga256);
    }
    const pc::Palette& palette() const { return machine.vga().palette(); }
};

TEST(PaletteComponent, HighByteOnTheSixtyFourStepScale) {
    struct Case {
        int high, expected;
    };
    for (const Case c :
         {Case{0, 0}, Case{2, 0}, Case{3, 1}, Case{64, 16}, Case{128, 32}, Case{255, 63}}) {
        EXPECT_EQ(rfb::palette_component(static_cast<uint8_t>(c.high)), c.expected)
            << "byte " << c.high;
    }
    // Every byte as the exact b x 63 / 255 to the nearest (no byte falls halfway).
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(rfb::palette_component(static_cast<uint8_t>(b)), (b * 126 + 255) / 510)
            << "byte " << b;
    }
}

// Mended: entry i goes to palette index first colour + i, as the protocol has it.
TEST_F(ColourMap, EntriesGoFromTheFirstColourOnAndOnlyHighBytesCount) {
    const pc::Palette before = palette();
    received(
        colour_map(
            16, {{0x00FF, 0xFF00, 0x8000}, {0xFFFF, 0, 0x40FF}, {0x0300, 0x0200, 0}, {1, 2, 3}}) +
        bell);
    rfb::handle_colour_map_entries(session());
    EXPECT_EQ(left_in_buffer(), bell);
    pc::Palette expected = before;
    expected[16] = {0, 63, 32};
    expected[17] = {63, 0, 16};
    expected[18] = {1, 0, 0};
    expected[19] = {0, 0, 0};
    EXPECT_EQ(palette(), expected);
    EXPECT_TRUE(writes().empty());  // no update request for a colour map
}

TEST_F(ColourMap, IndicesPastTheLastPaletteEntryAreConsumedAndDropped) {
    const pc::Palette before = palette();
    received(colour_map(
                 254, {{0xFF00, 0, 0}, {0, 0xFF00, 0}, {0, 0, 0xFF00}, {0xFF00, 0xFF00, 0xFF00}}) +
             bell);
    rfb::handle_colour_map_entries(session());
    EXPECT_EQ(left_in_buffer(), bell);
    pc::Palette expected = before;
    expected[254] = {63, 0, 0};
    expected[255] = {0, 63, 0};
    EXPECT_EQ(palette(), expected);
}

// Mended: the entries are waited for as they come, not for a fixed time: a map that has come whole
// is loaded without another read or a look at the clock.
TEST_F(ColourMap, AWholeMapIsLoadedWithoutWaiting) {
    for (const size_t count : {size_t{0}, size_t{2}}) {
        SCOPED_TRACE("count " + std::to_string(count));
        session().receive_buffer.clear();
        session().zrle_stream = {};
        driver.clear_records();
        const uint32_t ticks = clock.peek();
        received(colour_map(0, std::vector<Colour16>(count, {0xFF00, 0xFF00, 0xFF00})) + bell);
        driver.deliver("later traffic");
        rfb::handle_colour_map_entries(session());
        EXPECT_EQ(left_in_buffer(), bell);
        EXPECT_EQ(driver.count_of(transport::fn_read), 0u);
        EXPECT_EQ(clock.peek(), ticks);
    }
}

TEST_F(ColourMap, EntriesSplitOverSlowReadsAreAllLoaded) {
    const byte_string message = colour_map(0, {{0xFF00, 0, 0}, {0, 0xFF00, 0}, {0, 0, 0xFF00}});
    received(message.substr(0, 3));
    // Header, then the entries cut mid-entry, with empty reads and ten seconds between them.
    for (const byte_string& part :
         {message.substr(3, 5), message.substr(8, 7), message.substr(15)}) {
        driver.deliver_nothing(3);
        driver.deliver(part);
    }
    driver.deliver(bell);
    set_clock_step(182);
    rfb::handle_colour_map_entries(session());
    EXPECT_EQ(palette()[0], (pc::Rgb6{63, 0, 0}));
    EXPECT_EQ(palette()[1], (pc::Rgb6{0, 63, 0}));
    EXPECT_EQ(palette()[2], (pc::Rgb6{0, 0, 63}));
    EXPECT_EQ(left_in_buffer(), "");  // the Bell's read was never needed
    EXPECT_EQ(driver.pending_deliveries(), 1u);
}

TEST_F(ColourMap, OtherModesConsumeTheMapAndKeepTheirPalette) {
    for (const rfb::display_mode mode : {rfb::display_mode::vga16, rfb::display_mode::text}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
        use_mode(mode);
        session().receive_buffer.clear();
        session().zrle_stream = {};
        const pc::Palette before = palette();
        received(colour_map(16, std::vector<Colour16>(4, {0xFF00, 0x8000, 0x4000})) + bell);
        rfb::handle_colour_map_entries(session());
        EXPECT_EQ(left_in_buffer(), bell);
        EXPECT_EQ(palette(), before);
    }
}

// Mended: the count is unsigned 16-bit; as a signed number 40000 would read as negative and leave
// its 240000 entry bytes to be taken as messages.
TEST_F(ColourMap, CountAbove32767IsConsumedWhole) {
    const byte_string message =
        colour_map(0, std::vector<Colour16>(40000, {0x1200, 0x3400, 0x5600}));
    received(message.substr(0, 6));
    driver.deliver_in_chunks(message.substr(6) + bell);
    rfb::handle_colour_map_entries(session());
    EXPECT_EQ(left_in_buffer(), bell);
    EXPECT_EQ(palette()[255], (pc::Rgb6{4, 13, 21}));
    EXPECT_LT(session().receive_buffer.capacity(), 3u * 4096);
}

// Mended: a connection that ends inside the map loads no entry it did not send and leaves nothing
// of the message behind.
TEST_F(ColourMap, ConnectionEndingInsideTheMapLoadsOnlyWhatCame) {
    const byte_string message = colour_map(0, {{0xFF00, 0, 0}, {0, 0xFF00, 0}});
    for (const size_t length : {size_t{3}, size_t{6 + 6 + 4}}) {
        SCOPED_TRACE("after " + std::to_string(length) + " bytes");
        use_mode(rfb::display_mode::vga256);
        session().receive_buffer.clear();
        session().zrle_stream = {};
        const pc::Palette before = palette();
        received(message.substr(0, length));
        driver.set_state(transport::state_peer_closed);
        rfb::handle_colour_map_entries(session());
        EXPECT_TRUE(session().receive_buffer.empty());
        pc::Palette expected = before;
        if (length >= 12) expected[0] = {63, 0, 0};
        EXPECT_EQ(palette(), expected);
    }
}

TEST_F(ColourMap, FollowedByAnUpdateInTheSameReadLeavesTheUpdateInFront) {
    const byte_string next = update(1, 0, 1, 1, bytes({9}));
    received(colour_map(0, {{0, 0, 0}}) + next);
    rfb::handle_colour_map_entries(session());
    EXPECT_EQ(left_in_buffer(), next);
}

}  // namespace
