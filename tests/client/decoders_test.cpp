// What every decoder shares: it consumes exactly its rectangle's data, and a connection that ends
// inside the data stops the decoding as Raw's does (nothing made up, nothing asked for, nothing
// left to be taken as a message). And DesktopSize, the rectangle without data.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoded_updates.h"
#include "rfb/view.h"
#include "support/rfb_messages.h"

namespace {

using namespace encoded_updates;
using test_support::be16;

struct Sample {
    const char* name;
    byte_string message;
};

std::vector<Sample> one_update_in_each_encoding() {
    const picture pixels = make_picture(37, 19, [](int x, int y) { return x % 7 == 0 ? 3 : (x * y) % 5 + 10; });
    test_support::zrle_encoder encoder;
    return {
        {"Raw", raw_update(1, 0, pixels)},
        {"CopyRect", update_of(40, 20, 10, 10, rfb::encoding_copy_rect, be16(1) + be16(0))},
        {"RRE", update_of(1, 0, 37, 19, rfb::encoding_rre, test_support::rre_data(pixels))},
        {"Hextile", update_of(1, 0, 37, 19, rfb::encoding_hextile, test_support::hextile_data(pixels, {1}))},
        {"ZRLE", update_of(1, 0, 37, 19, rfb::encoding_zrle,
                           encoder.data(pixels, [](size_t) { return test_support::zrle_tile_form::palette_runs; }))},
    };
}

class Decoders : public DecoderTest {};

TEST_F(Decoders, EachConsumesExactlyItsData) {
    for (const Sample& sample : one_update_in_each_encoding()) {
        SCOPED_TRACE(sample.name);
        start_display(colour_map_320x200);
        received(sample.message + test_messages::bell);
        EXPECT_TRUE(rfb::handle_framebuffer_update(session()));
        EXPECT_EQ(left_in_buffer(), test_messages::bell);
    }
}

TEST_F(Decoders, AConnectionEndingInsideTheDataStopsTheDecoding) {
    for (const Sample& sample : one_update_in_each_encoding()) {
        for (size_t length = 4 + 12; length < sample.message.size(); ++length) {
            SCOPED_TRACE(std::string(sample.name) + " after " + std::to_string(length) + " bytes");
            start_display(colour_map_320x200);
            // The header has come; the rest of what came arrives with the close.
            received(sample.message.substr(0, 4));
            driver.deliver(sample.message.substr(4, length - 4));
            driver.set_state_when_drained(transport::state_peer_closed);
            EXPECT_FALSE(rfb::handle_framebuffer_update(session()));
            EXPECT_EQ(writes().size(), 0u);
            EXPECT_TRUE(session().receive_buffer.empty());
            if (HasFailure()) return;
        }
    }
}

TEST_F(Decoders, DesktopSizeTakesTheSizeBlanksWhatIsPastItAndAsksForTheWholeView) {
    session().desktop_width = 640;
    session().desktop_height = 480;
    const picture pixels = make_picture(4, 2, [](int x, int) { return 60 + x; });
    // The new size, then a rectangle of the new desktop in the same update.
    const byte_string message = test_messages::update_header(2) +
                                test_messages::rectangle(0, 0, 100, 50, "", rfb::encoding_desktop_size) +
                                test_messages::rectangle(96, 48, 4, 2, pixels.pixels);
    for (const display& shown : {every_display[0], every_display[2]}) {
        SCOPED_TRACE(shown.name);
        start_display(shown);
        EXPECT_TRUE(handle(message + test_messages::bell));
        EXPECT_EQ(left_in_buffer(), test_messages::bell);
        EXPECT_EQ(session().desktop_width, 100);
        EXPECT_EQ(session().desktop_height, 50);
        const int32_t width = session().screen_width, height = session().screen_height;
        EXPECT_EQ(writes(), (std::vector<byte_string>{
                                byte_string{'\x03', '\x00'} + test_messages::u16(0) + test_messages::u16(0) +
                                    test_messages::u16(static_cast<uint32_t>(width)) + test_messages::u16(static_cast<uint32_t>(height)),
                                test_messages::incremental_request(static_cast<uint32_t>(width), static_cast<uint32_t>(height))}));
    }
    // Server (99, 49), the new desktop's last pixel, is column 99, row 49; what lies past the
    // desktop is blank.
    start_display(colour_map_320x200);
    ASSERT_TRUE(handle(message));
    EXPECT_EQ(pixel(99, 49), 63);
    EXPECT_EQ(pixel(100, 49), 0);
    EXPECT_EQ(pixel(99, 50), 0);
    EXPECT_EQ(pixel(319, 199), 0);
    EXPECT_EQ(pixel(50, 30), unused_pixel) << "inside the desktop nothing is blanked";
}

// In the overview a new size is a new scale: the picture fitted to the new desktop, and all of it
// asked for again.
TEST_F(Decoders, DesktopSizeInTheOverviewRescalesItAndAsksForTheWholeNewDesktop) {
    start_display(every_display[1]);
    session().desktop_width = 1920;
    session().desktop_height = 1080;
    rfb::toggle_overview(session(), {0, 0});
    ASSERT_TRUE(session().view.overview);
    ASSERT_EQ(session().view.scaled.height, 360) << "1920x1080 in 640x480: a third, between bars";
    driver.clear_records();
    EXPECT_TRUE(handle(test_messages::update_header(1) +
                       test_messages::rectangle(0, 0, 1280, 960, "", rfb::encoding_desktop_size)));
    EXPECT_TRUE(session().view.overview);
    EXPECT_EQ(session().view.scaled.top, 0) << "1280x960 in 640x480: a half, the whole screen";
    EXPECT_EQ(session().view.scaled.width, 640);
    EXPECT_EQ(session().view.scaled.height, 480);
    ASSERT_FALSE(writes().empty());
    const byte_string whole_desktop = byte_string{'\x03', '\x00'} + test_messages::u16(0) + test_messages::u16(0) +
                                      test_messages::u16(1280) + test_messages::u16(960);
    EXPECT_EQ(writes().front(), whole_desktop);
}

}  // namespace
