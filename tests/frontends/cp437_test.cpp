/*
 * Checks the code page 437 table in both directions and the UTF-8 built from it. Single glyphs are
 * pinned first, then the reverse lookup is held against the table itself, and last come the
 * encoder and whole strings.
 */
#include "pc/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, SpotGlyphs) {
    const std::pair<uint8_t, char32_t> glyphs[] = {
        {0, U' '},     {1, U'\u263A'}, {2, U'\u263B'}, {3, U'\u2665'}, {7, U'\u2022'},
        {13, U'\u266A'}, {27, U'\u2190'}, {31, U'\u25BC'}, {' ', U' '}, {'A', U'A'},
        {'~', U'~'},   {127, U'\u2302'}, {128, U'\u00C7'}, {130, U'\u00E9'}, {158, U'\u20A7'},
        {176, U'\u2591'}, {196, U'\u2500'}, {201, U'\u2554'}, {219, U'\u2588'}, {224, U'\u03B1'},
        {225, U'\u00DF'}, {254, U'\u25A0'}, {255, U'\u00A0'},
    };
    for (const auto& [byte, code_point] : glyphs) {
        EXPECT_EQ(pc::cp437_to_unicode[byte], code_point) << int(byte);
    }
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
    // Starts at 1 because byte 0 shows a blank just as byte 32 does, and the blank maps back to
    // 32.
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(pc::unicode_to_cp437(pc::cp437_to_unicode[byte]), byte) << byte;
    }
}

TEST(Cp437, CodePointsOutsideTheTableHaveNoByte) {
    for (const char32_t cp : {U'\0', U'\t', U'\x1b', U'\x7f', U'\x80', U'\u20AC', U'\u00C0',
                              char32_t{0x1F600}, char32_t{0x110000}}) {
        EXPECT_EQ(pc::unicode_to_cp437(cp), std::nullopt) << int(cp);
    }
}

TEST(Cp437, Utf8Forms) {
    const std::pair<char32_t, std::string> forms[] = {
        {U'A', "A"},
        {U'\u00E9', "\xc3\xa9"},
        {U'\u07FF', "\xdf\xbf"},
        {U'\u2588', "\xe2\x96\x88"},
        {U'\uFFFF', "\xef\xbf\xbf"},
        {char32_t{0x1F600}, "\xf0\x9f\x98\x80"},
        {char32_t{0xD800}, "\xef\xbf\xbd"},    // a surrogate has no form of its own
        {char32_t{0x110000}, "\xef\xbf\xbd"},  // nor has anything beyond Unicode
    };
    for (const auto& [code_point, utf8] : forms) {
        // The leading x shows that the text is appended and not replaced.
        std::string out = "x";
        pc::append_utf8(out, code_point);
        EXPECT_EQ(out, "x" + utf8) << int(code_point);
    }
}

TEST(Cp437, RowToUtf8) {
    // The explicit length keeps the NUL, which comes out as a space; the split literal stops the
    // hex escape from swallowing the A.
    EXPECT_EQ(pc::cp437_to_utf8(std::string("\xdb\x01" "A\x00\x1b", 5)),
              "\xe2\x96\x88\xe2\x98\xba" "A \xe2\x86\x90");
    EXPECT_EQ(pc::cp437_to_utf8(""), "");
}

}  // namespace
