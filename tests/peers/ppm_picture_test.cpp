// The PPM reader the compositor's screenshots go through: a wrong pixel here would make the
// wayvnc suite compare the screen with the wrong picture.

#include "support/ppm_picture.h"

#include <gtest/gtest.h>

#include <string>

namespace test_support {
namespace {

// Hands parse_ppm whole files built in memory and checks both outcomes: a 3x2 picture whose pixels
// are looked up by column and row, and inputs that must give no picture but a reason in why.
TEST(PpmPicture, ReadsThePixelsRowByRowPastCommentsInTheHeader) {
    const char pixels[] = "\x01\x02\x03" "\x04\x05\x06" "\x07\x08\x09" "\xff\x00\x00" "\x00\xff\x00" "\x00\x00\xff";
    // The explicit length keeps the zero bytes of the pixels, where a plain C string would end;
    // the minus 1 drops the terminator, leaving 18 bytes.
    const std::string bytes = "P6\n# grim\n3 2\n255\n" + std::string(pixels, sizeof pixels - 1);
    std::string why;
    const auto picture = parse_ppm(bytes, why);
    ASSERT_TRUE(picture) << why;
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(picture->at(0, 0), (Rgb8{1, 2, 3}));
    EXPECT_EQ(picture->at(2, 0), (Rgb8{7, 8, 9}));
    EXPECT_EQ(picture->at(1, 1), (Rgb8{0, 255, 0}));
    EXPECT_EQ(picture->at(2, 1), (Rgb8{0, 0, 255}));
}

TEST(PpmPicture, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The 16-bit case carries its full 6 bytes, so only the maximum value can cause the refusal;
    // the last has 11 of 12.
    const Case cases[] = {
        {"a text PPM", "P3\n1 1\n255\n0 0 0\n"},
        {"16 bits a component", std::string("P6\n1 1\n65535\n") + std::string(6, '\0')},
        {"no size", "P6\n\n255\n"},
        {"pixels cut short", std::string("P6\n2 2\n255\n") + std::string(11, '\0')},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(parse_ppm(c.bytes, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

}  // namespace
}  // namespace test_support
