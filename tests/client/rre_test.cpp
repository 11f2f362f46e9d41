// RRE rectangles: drawn as the same pixels sent Raw, a subrectangle past its rectangle refused,
// and a stated count streamed, never held.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoded_updates.h"
#include "support/farewell_text.h"
#include "support/rfb_messages.h"

namespace {

using namespace encoded_updates;
using test_messages::bytes;
using test_support::be16;
using test_support::be32;
using test_support::rre_data;

class Rre : public DecoderTest {};

TEST_F(Rre, DrawsTheSamePictureAsRaw) {
    struct Case {
        const char* name;
        picture pixels;
    };
    const Case cases[] = {
        {"1x1", make_picture(1, 1, [](int, int) { return 9; })},
        {"background alone", make_picture(30, 20, [](int, int) { return 44; })},
        {"blocks and lines", make_picture(57, 41, [](int x, int y) {
             return x > 10 && x < 30 && y > 5 && y < 25 ? 120 : y == 40 || x == 56 ? 7 : (x + y) % 9 == 0 ? 200 : 3;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Across the left edge (server column 0 is not shown) and across the right and bottom.
        for (const auto& [x, y] : {std::pair{0, 0}, {300, 190}}) {
            SCOPED_TRACE("at " + std::to_string(x) + ", " + std::to_string(y));
            expect_same_picture(update_of(x, y, c.pixels.width, c.pixels.height, rfb::encoding_rre, rre_data(c.pixels)),
                                raw_update(x, y, c.pixels));
        }
    }
    const picture small = make_picture(5, 4, [](int x, int y) { return x == y ? 1 : x > 3 ? 2 : 0; });
    expect_same_in_every_split(update_of(3, 2, 5, 4, rfb::encoding_rre, rre_data(small)), raw_update(3, 2, small));
}

TEST_F(Rre, ASubrectanglePastItsRectangleEndsTheSessionWithAReason) {
    const auto subrectangle = [](int x, int y, int width, int height) {
        return byte_string(1, '\x05') + be16(static_cast<uint16_t>(x)) + be16(static_cast<uint16_t>(y)) +
               be16(static_cast<uint16_t>(width)) + be16(static_cast<uint16_t>(height));
    };
    // In a 10 x 6 rectangle: one column too wide, one row too high, and far past (no 16-bit wrap).
    for (const byte_string& past : {subrectangle(5, 0, 6, 1), subrectangle(0, 3, 1, 4), subrectangle(65535, 0, 2, 1)}) {
        start_display(colour_map_320x200);
        const byte_string data = be32(2) + bytes({0}) + subrectangle(0, 0, 10, 6) + past;
        received(update_of(1, 0, 10, 6, rfb::encoding_rre, data));
        EXPECT_EQ(run_update_handler(), exit_failure);
        std::vector<std::string> expected = test_support::farewell_rows;
        expected.push_back("The server sent an RRE subrectangle that reaches past its rectangle.");
        EXPECT_EQ(text_rows(), expected);
    }
}

// Four billion subrectangles stated, a hundred thousand sent, then the connection ends: each is
// drawn as it comes and the receive buffer stays small; the decoding stops as Raw's does.
TEST_F(Rre, AStatedCountIsStreamedNeverHeld) {
    byte_string data = be32(0xFFFFFFFF) + bytes({0});
    for (int i = 0; i < 100000; ++i) {
        data += static_cast<char>(i % 200) + be16(static_cast<uint16_t>(i % 320)) + be16(static_cast<uint16_t>(i % 200)) +
                be16(1) + be16(1);
    }
    driver.deliver_in_chunks(test_messages::rectangle(0, 0, 65535, 65535, data, rfb::encoding_rre), 4096);
    driver.set_state_when_drained(transport::state_peer_closed);
    received(test_messages::update_header(1));
    EXPECT_FALSE(rfb::handle_framebuffer_update(session()));
    EXPECT_EQ(writes().size(), 0u);
    EXPECT_TRUE(session().receive_buffer.empty());
    // The last subrectangle, 99999, at (159, 199): the screen's bottom row.
    EXPECT_EQ(pixel(159, 199), 99999 % 200);
    // About a read and a subrectangle, not the 900 KB sent.
    EXPECT_LE(session().receive_buffer.capacity(), 4u * 4096);
}

}  // namespace
