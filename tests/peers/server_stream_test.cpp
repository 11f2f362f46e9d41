// The reader of a recorded server stream, which the real-server suites trust to say which
// encodings a server used and what its Raw and CopyRect rectangles painted: it must find where
// every rectangle of every encoding ends, or all that follows is misread.

#include "support/server_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "support/encoders.h"
#include "support/rfb_messages.h"

namespace test_support {
namespace {

std::string header(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height, std::int32_t encoding) {
    return be16(x) + be16(y) + be16(width) + be16(height) + be32(static_cast<std::uint32_t>(encoding));
}

std::string opening(std::uint16_t width, std::uint16_t height) {
    return rfb_greeting() + security_type(1) + server_init(width, height, 8, "walk");
}

// A picture of 20x18 pixels that needs several Hextile tiles (partial ones on the right and at
// the bottom) and subrectangles.
picture sample_picture() {
    picture p{20, 18, {}};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) p.pixels += static_cast<char>((x / 3 + y / 5) % 4);
    }
    return p;
}

TEST(ServerStream, WalksRectanglesOfEveryEncodingToTheirEnd) {
    const picture pixels = sample_picture();
    zrle_encoder zrle;
    const std::string update = framebuffer_update_header(6) +
                               header(0, 0, 2, 1, 0) + "\x07\x08" +
                               header(0, 0, pixels.width, pixels.height, 2) + rre_data(pixels) +
                               header(0, 0, pixels.width, pixels.height, 5) + hextile_data(pixels, {1}) +
                               header(0, 0, pixels.width, pixels.height, 16) +
                               zrle.data(pixels, [](size_t) { return zrle_tile_form::plain_runs; }) +
                               header(4, 5, 2, 1, 1) + be16(0) + be16(0) +
                               header(0, 0, 800, 600, -223);
    // A Bell after the update is found only when every rectangle's end was.
    const ServerStream stream = parse_server_stream(opening(32, 32) + update + bell());
    ASSERT_EQ(stream.updates.size(), 1u);
    const ServerUpdate& got = stream.updates[0];
    EXPECT_EQ(got.rectangles, 6u);
    ASSERT_EQ(got.headers.size(), 6u);
    for (const std::int32_t encoding : {0, 2, 5, 16, 1, -223}) EXPECT_EQ(got.count_of(encoding), 1u) << encoding;
    EXPECT_EQ(got.headers[4].source_x, 0);
    EXPECT_EQ(got.headers[5].width, 800);
    EXPECT_EQ(got.pixels, 2u + 3u * 20u * 18u + 2u) << "the DesktopSize rectangle has no pixels";
    EXPECT_EQ(stream.bells, 1u);
    EXPECT_FALSE(stream.stray_encoding);
    EXPECT_EQ(got.end_offset - got.start_offset, update.size());
}

TEST(ServerStream, PaintsRawAndCopyRectAndForgetsWhatOtherEncodingsCover) {
    const std::string update = framebuffer_update_header(3) +
                               header(0, 0, 3, 1, 0) + "\x07\x08\x09" +
                               header(1, 1, 2, 1, 1) + be16(1) + be16(0) +  // (1, 0) and (2, 0) to row 1
                               header(2, 0, 1, 1, 2) + be32(0) + "\x05";     // RRE: unknown from here
    PaintedFramebuffer painted;
    parse_server_stream(opening(3, 2) + update, &painted);
    EXPECT_EQ(painted.at(1, 1), 8);
    EXPECT_EQ(painted.at(2, 1), 9) << "the copy reads the framebuffer as it was before the RRE rectangle";
    EXPECT_TRUE(painted.painted_at(1, 1));
    EXPECT_FALSE(painted.painted_at(2, 0));
    EXPECT_FALSE(painted.painted_at(0, 1));
}

TEST(ServerStream, AnUpdateCutInsideARectangleOrInAnUnknownEncodingStopsTheReading) {
    const picture pixels = sample_picture();
    const std::string hextile = header(0, 0, pixels.width, pixels.height, 5) + hextile_data(pixels);
    const std::string cut = opening(32, 32) + framebuffer_update_header(1) + hextile.substr(0, hextile.size() - 1);
    EXPECT_TRUE(parse_server_stream(cut).updates.empty());

    const ServerStream unknown =
        parse_server_stream(opening(32, 32) + framebuffer_update_header(1) + header(0, 0, 1, 1, 7) + "\x01" + bell());
    EXPECT_TRUE(unknown.updates.empty());
    EXPECT_EQ(unknown.stray_encoding, 7);
    EXPECT_EQ(unknown.bells, 0u);
}

}  // namespace
}  // namespace test_support
