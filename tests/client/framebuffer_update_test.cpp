// FramebufferUpdate decoding and drawing, the handler called the way the main loop calls it.

#include "rfb/framebuffer_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rfb/receive_buffer.h"
#include "server_messages.h"
#include "support/farewell_text.h"
#include "transport/transport.h"

namespace {

using namespace test_messages;
using rfb::display_mode::text;
using rfb::display_mode::vga16;
using rfb::display_mode::vga256;

class FramebufferUpdate : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        use_mode(rfb::display_mode::vga256);
    }
    std::vector<uint8_t> screen() const {
        return {machine.vga().pixels().begin(), machine.vga().pixels().end()};
    }
    size_t requests() const { return writes().size(); }
    const pc::Cell& cell(int row, int column) const { return machine.text().cell(row, column); }
};

TEST_F(FramebufferUpdate, NoRectanglesConsumesTheHeaderAndStillAsksForTheNextUpdate) {
    received(update_header(0) + bell);
    const uint64_t before = machine.vga().generation();
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(left_in_buffer(), bell);
    EXPECT_EQ(machine.vga().generation(), before);
    EXPECT_EQ(writes(), std::vector<byte_string>{incremental_request(320, 200)});
}

TEST_F(FramebufferUpdate, EmptyRectanglesConsumeOnlyTheirHeaders) {
    // The bytes behind each empty rectangle belong to the next one, not to it.
    received(update_header(3) + rectangle(5, 5, 0, 4, "") + rectangle(5, 5, 4, 0, "") +
             rectangle(2, 0, 1, 1, bytes({77})) + bell);
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(left_in_buffer(), bell);
    std::vector<uint8_t> expected(320 * 200, 0);
    expected[0 * 320 + 2] = 77;
    EXPECT_EQ(screen(), expected);
    EXPECT_EQ(requests(), 1u);
}

TEST_F(FramebufferUpdate, GraphicsPlacementIsThePixelsOwnColumnAndRowAtTheStart) {
    // The desktop's first row and column are the screen's: nothing of them is lost.
    received(update(0, 0, 3, 2, bytes({10, 11, 12, 20, 21, 22})));
    rfb::handle_framebuffer_update(session());
    std::vector<uint8_t> expected(320 * 200, 0);
    expected[0 * 320 + 0] = 10;
    expected[0 * 320 + 1] = 11;
    expected[0 * 320 + 2] = 12;
    expected[1 * 320 + 0] = 20;
    expected[1 * 320 + 1] = 21;
    expected[1 * 320 + 2] = 22;
    EXPECT_EQ(screen(), expected);
}

// The 16 colours of mode 12h by the first pixel byte that gives each (byte / 17 to the nearest):
// 0 to 8 give 0, 9 to 25 give 1, 26 to 42 give 2, ... 247 to 255 give 15.
constexpr uint8_t first_byte_of_vga16_colour[16] = {0,   9,   26,  43,  60,  77,  94,  111,
                                                   128, 145, 162, 179, 196, 213, 230, 247};

// The colour of a pixel byte, looked up in the table above.
int vga16_colour_of(uint8_t byte) {
    int colour = 0;
    while (colour < 15 && byte >= first_byte_of_vga16_colour[colour + 1]) ++colour;
    return colour;
}

TEST_F(FramebufferUpdate, SixteenColourModeDividesBySeventeenToTheNearest) {
    use_mode(rfb::display_mode::vga16);
    byte_string all;
    for (int p = 0; p < 256; ++p) all += static_cast<char>(p);
    received(update(0, 0, 256, 1, all));  // byte p lands on column p, row 0
    rfb::handle_framebuffer_update(session());
    for (int p = 0; p < 256; ++p)
        EXPECT_EQ(pixel(p, 0), vga16_colour_of(static_cast<uint8_t>(p))) << "byte " << p;
    EXPECT_EQ(writes(), std::vector<byte_string>{incremental_request(640, 480)});
}

// Rows wider than the screen, starting left of it: every pixel on the screen, in each piece the
// row is coloured in, gets the colour of its own byte, and none lands beside its place.
TEST_F(FramebufferUpdate, SixteenColourRowsWiderThanTheScreenAreDrawnWhereTheyFall) {
    use_mode(rfb::display_mode::vga16);
    constexpr uint32_t width = 2100;
    byte_string pixels;
    for (uint32_t i = 0; i < 2 * width; ++i) pixels += static_cast<char>(i * 7 % 256);
    session().view.origin = {1, 0};  // the view panned one pixel on: desktop column 0 is left of it
    driver.deliver_in_chunks(rectangle(0, 0, width, 2, pixels), 4096);
    received(update_header(1));
    rfb::handle_framebuffer_update(session());
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 640; ++column) {
            const auto p = static_cast<uint8_t>(pixels[row * width + column + 1]);
            ASSERT_EQ(pixel(column, row), vga16_colour_of(p)) << "column " << column << " row " << row;
        }
    }
    EXPECT_EQ(left_in_buffer(), "");
}

TEST_F(FramebufferUpdate, TextModeDrawsSolidBlocksCutToSixteenColours) {
    use_mode(rfb::display_mode::text);
    machine.text().set_cursor_visible(false);
    // Server column 0 is the first text column (1, as the text screen counts); row 10 is text row 11.
    received(update(0, 10, 7, 1, bytes({0, 16, 17, 33, 34, 254, 255})));
    rfb::handle_framebuffer_update(session());
    const int colours[] = {0, 0, 1, 1, 2, 14, 15};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(cell(11, 1 + i), (pc::Cell{219, static_cast<uint8_t>(colours[i])}))
            << "column " << i + 1;
    }
    EXPECT_EQ(cell(11, 8), pc::Cell{});
    EXPECT_FALSE(machine.text().cursor_visible());
    EXPECT_EQ(writes(), std::vector<byte_string>{incremental_request(80, 50)});
}

TEST_F(FramebufferUpdate, TextModeDrawsOnlyInsideTheScreenButConsumesEveryByte) {
    use_mode(rfb::display_mode::text);
    // With the view two pixels on, columns -2 and -1 (server columns 0 and 1) are left out, as are
    // column 80 and row 50; the bottom right cell is written without scrolling the screen.
    session().view.origin = {2, 0};
    received(update_header(2) + rectangle(0, 0, 3, 1, bytes({255, 255, 255})) +
             rectangle(79, 49, 3, 2, bytes({255, 255, 255, 255, 255, 255})) + bell);
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(left_in_buffer(), bell);
    std::vector<std::pair<int, int>> drawn;
    for (int row = 1; row <= 50; ++row)
        for (int column = 1; column <= 80; ++column)
            if (cell(row, column).character == 219) drawn.emplace_back(row, column);
    EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{1, 1}, {50, 78}, {50, 79}, {50, 80}}));
}

// The same picture whatever way its bytes are cut into reads: every reading of a missing byte,
// and a rectangle header cut after 8 to 11 of its bytes, must come out as the single read does.
TEST_F(FramebufferUpdate, APictureInManyReadsIsTheSameAsInOne) {
    const byte_string message = update_header(2) + rectangle(3, 4, 9, 5, pattern(45)) +
                                rectangle(40, 2, 3, 3, pattern(9, 2));
    received(message);
    rfb::handle_framebuffer_update(session());
    const std::vector<uint8_t> whole = screen();
    ASSERT_NE(whole, std::vector<uint8_t>(320 * 200, 0));

    struct Cut {
        const char* name;
        std::vector<size_t> lengths;  // the reads, the first one what the main loop dispatched on
    };
    const std::vector<Cut> cuts = {
        {"one byte a read", std::vector<size_t>(message.size(), 1)},
        {"header after 8 bytes", {4 + 8, 999}},
        {"header after 9 bytes", {4 + 9, 999}},
        {"header after 10 bytes", {4 + 10, 999}},
        {"header after 11 bytes", {4 + 11, 999}},
        {"second header split", {4 + 12 + 45 + 3, 6, 999}},
        {"rows cut mid-row", {4 + 12 + 4, 13, 2, 17, 999}},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        use_mode(rfb::display_mode::vga256);
        session().receive_buffer.clear();
        session().zrle_stream = {};
        driver.clear_records();
        size_t at = 0;
        for (size_t i = 0; i < cut.lengths.size() && at < message.size(); ++i) {
            const byte_string part = message.substr(at, cut.lengths[i]);
            at += part.size();
            if (i == 0) {
                received(part);
            } else {
                driver.deliver_nothing();  // a read that brings nothing is waited past
                driver.deliver(part);
            }
        }
        rfb::handle_framebuffer_update(session());
        EXPECT_EQ(screen(), whole);
        EXPECT_EQ(left_in_buffer(), "");
        EXPECT_EQ(requests(), 1u);
    }
}

TEST_F(FramebufferUpdate, LeavesTheNextMessageThatCameInTheSameRead) {
    const byte_string next = update_header(1) + rectangle(0, 0, 1, 1, "");
    received(update(0, 0, 2, 1, bytes({5, 6})) + next.substr(0, 2));
    driver.deliver(next.substr(2));  // the one read at the start of the rectangle takes this
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(left_in_buffer(), next);
    EXPECT_EQ(pixel(0, 0), 5);
    EXPECT_EQ(pixel(1, 0), 6);
}

TEST_F(FramebufferUpdate, ReadsOncePerRectangleEvenWhenItsBytesAreAllHere) {
    received(update_header(3) + rectangle(1, 0, 1, 1, bytes({1})) +
             rectangle(2, 0, 1, 1, bytes({2})) + rectangle(3, 0, 1, 1, bytes({3})));
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(driver.count_of(transport::fn_read), 3u);
    EXPECT_EQ(requests(), 1u);
}

// Mended: sizes and places are unsigned 16-bit on the wire. Computed in signed 16 bits a width of
// 40000 reads as negative (no byte consumed, the pixels then taken as messages), and a place near
// 65535 wraps round onto the screen.
TEST_F(FramebufferUpdate, WideRectangleIsConsumedExactlyAndDrawnWhereItFalls) {
    const byte_string pixels = pattern(2 * 40000);
    driver.deliver_in_chunks(rectangle(0, 0, 40000, 2, pixels) + bell, 4096);
    received(update_header(1));
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(left_in_buffer(), bell);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 320; ++column) {
            ASSERT_EQ(pixel(column, row), static_cast<uint8_t>(pixels[row * 40000 + column]))
                << "column " << column << " row " << row;
        }
    }
    // The receive buffer never held the rectangle whole: about a row and a read.
    EXPECT_LT(session().receive_buffer.capacity(), 2u * (40000 + 4096));
}

TEST_F(FramebufferUpdate, RectanglesFarOffTheScreenDrawNothing) {
    struct Far {
        uint32_t x, y;
    };
    for (const Far f : {Far{65535, 0}, Far{65534, 3}, Far{3, 65535}, Far{40000, 40000}}) {
        SCOPED_TRACE("x " + std::to_string(f.x) + " y " + std::to_string(f.y));
        session().receive_buffer.clear();
        session().zrle_stream = {};
        received(update(f.x, f.y, 4, 2, pattern(8)) + bell);
        rfb::handle_framebuffer_update(session());
        EXPECT_EQ(left_in_buffer(), bell);
        EXPECT_EQ(screen(), std::vector<uint8_t>(320 * 200, 0));
    }
}

TEST_F(FramebufferUpdate, MoreThan32767RectanglesAreAllRead) {
    byte_string message = update_header(33000);
    for (int i = 0; i < 33000; ++i) message += rectangle(0, 0, 0, 0, "");
    driver.deliver_in_chunks(message.substr(4) + bell);
    received(message.substr(0, 4));
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(left_in_buffer(), bell);
    EXPECT_EQ(requests(), 1u);
}

// Mended: a connection that ends inside a message leaves the rest of it undecoded: no pixel is
// made up from bytes that never came, no request is sent, and nothing of it is left to be taken
// as the next message.
TEST_F(FramebufferUpdate, ConnectionEndingInsideTheMessageStopsTheDecoding) {
    const byte_string message = update(0, 0, 10, 2, pattern(20));
    for (const size_t length : {size_t{2}, size_t{4}, size_t{4 + 9}, size_t{4 + 12 + 13}}) {
        for (const int state : {transport::state_peer_closed, transport::state_gone}) {
            SCOPED_TRACE("after " + std::to_string(length) + " bytes, state " +
                         std::to_string(state));
            session().receive_buffer.clear();
            session().zrle_stream = {};
            driver.clear_records();
            fill_screen(99);
            received(message.substr(0, length));
            driver.set_state(state);
            rfb::handle_framebuffer_update(session());
            EXPECT_EQ(requests(), 0u);
            EXPECT_TRUE(session().receive_buffer.empty());
            for (int i = 0; i < 20; ++i) {
                const int column = i % 10;
                const int row = i / 10;
                const bool came = 4 + 12 + static_cast<size_t>(i) < length;
                EXPECT_EQ(pixel(column, row), came ? static_cast<uint8_t>(message[16 + i]) : 99)
                    << "pixel " << i;
            }
        }
    }
}

TEST_F(FramebufferUpdate, LastBytesArrivingWithTheCloseAreStillDrawn) {
    // The read that brings the rest is followed by a state other than 4: what came counts.
    const byte_string message = update(0, 0, 3, 1, bytes({7, 8, 9}));
    received(message.substr(0, 17));
    driver.deliver(message.substr(17));
    driver.set_state_when_drained(transport::state_peer_closed);
    rfb::handle_framebuffer_update(session());
    EXPECT_EQ(pixel(2, 0), 9);
    EXPECT_EQ(requests(), 1u);
}

// Mended: a rectangle in an encoding that was not asked for may not be decodable, not even its
// length, so it ends the session with a reason instead of being drawn as Raw and the rest taken as
// messages. That holds for encodings this client has a decoder for (ZRLE, CopyRect when only ZRLE
// was asked for) as for those it has none for (the cursor pseudo-encoding).
TEST_F(FramebufferUpdate, EncodingNotAskedForEndsTheSessionWithAReason) {
    struct Case {
        int32_t encoding;
        std::vector<int32_t> asked;
    };
    for (const Case& c : {Case{16, {0}}, Case{-239, {0}}, Case{1, {16, 0}}, Case{-239, {16, 5, 2, 1, -223, 0}}}) {
        SCOPED_TRACE("encoding " + std::to_string(c.encoding));
        use_mode(rfb::display_mode::vga256);
        session().receive_buffer.clear();
        session().zrle_stream = {};
        session().encodings = c.asked;
        driver.clear_records();
        received(update_header(1) + rectangle(1, 0, 2, 1, bytes({5, 6}), c.encoding));
        EXPECT_EQ(run_update_handler(), exit_failure);
        EXPECT_EQ(driver.count_of(transport::fn_close), 1u);
        EXPECT_EQ(requests(), 0u);
        std::vector<std::string> expected = test_support::farewell_rows;
        expected.push_back("The server sent a rectangle in encoding " + std::to_string(c.encoding) +
                           ", which was not asked for.");
        EXPECT_EQ(text_rows(), expected);
    }
}

}  // namespace
