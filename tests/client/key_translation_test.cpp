// The key translation's own knowledge, checked against sources outside it: the client's code
// page 437 table against the machine's and the C library's, and the key codes no keyboard gives.

#include "input/key_translation.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>

#include "pc/cp437.h"

namespace {

using namespace std::string_literals;

// The code point the C library's CP437 converter gives for one byte.
std::optional<char32_t> iconv_cp437(uint8_t byte) {
    const iconv_t converter = iconv_open("UTF-32BE", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* in_at = in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 1;
    size_t out_left = 4;
    const size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1) || out_left != 0) return std::nullopt;
    return char32_t{out[0]} << 24 | char32_t{out[1]} << 16 | char32_t{out[2]} << 8 | out[3];
}

uint32_t keysym_of(char32_t code_point) {
    return code_point <= 0xFF ? code_point : 0x01000000 + code_point;
}

// The client's table against the machine's character map and the C library's converter: three
// copies of the same public fact, written apart.
TEST(KeyTranslation, UpperHalfOfCodePage437MatchesTheMachineAndTheCLibrary) {
    const bool have_iconv = iconv_cp437(0x80).has_value();
    for (int byte = 128; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const auto b = static_cast<uint8_t>(byte);
        EXPECT_EQ(input::cp437_keysym(b), keysym_of(pc::cp437_to_unicode[b]));
        if (have_iconv) {
            const std::optional<char32_t> code_point = iconv_cp437(b);
            ASSERT_TRUE(code_point);
            EXPECT_EQ(input::cp437_keysym(b), keysym_of(*code_point));
        }
    }
}

// read_key never gives these; should anything else hand them over, nothing is sent.
TEST(KeyTranslation, KeyCodesOfNoKeyTranslateToNothing) {
    for (const byte_string& code : {""s, "\0"s, "\x01\x2D"s, "\0\x2D\x2D"s, "\0\x71"s}) {
        SCOPED_TRACE(testing::PrintToString(code));
        EXPECT_EQ(input::translate_key(code), input::key_translation{});
    }
    EXPECT_TRUE(input::is_exit_key("\0\x71"s));
    EXPECT_FALSE(input::is_exit_key("\x71"s));
    EXPECT_FALSE(input::is_exit_key("\0\x71\0"s));
}

}  // namespace
