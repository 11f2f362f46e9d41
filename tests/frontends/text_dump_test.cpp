/*
 * Draws bytes on a text screen and compares the whole dump string, so that glyph mapping, blank
 * trimming and line ends are checked together. Each test starts from its own new screen, and
 * positions are given as row, then column, counted from 1.
 */
#include "pc/frontends/text_dump.h"

#include <gtest/gtest.h>

namespace {

TEST(TextDump, BlankScreenIsEmpty) {
    pc::TextScreen screen;
    EXPECT_EQ(pc::dump_text_screen(screen), "");
    screen.write("   ");
    // The explicit length keeps the leading NUL, which would otherwise end the string at once; 0
    // and 0xFF both count as blank.
    screen.write(std::string("\0\xff", 2));
    EXPECT_EQ(pc::dump_text_screen(screen), "");
}

TEST(TextDump, GlyphsAsUtf8) {
    pc::TextScreen screen;
    screen.write("\x01\xdb\x82 \xc9\xcd\xbb");
    EXPECT_EQ(pc::dump_text_screen(screen),
              "\xe2\x98\xba\xe2\x96\x88\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n");
}

TEST(TextDump, RowsToTheLastNonBlankWithTrailingBlanksCut) {
    pc::TextScreen screen;
    screen.locate(1, 1);
    screen.write("ab   ");
    screen.locate(4, 5);
    screen.write(std::string("x \0\xff", 4));
    screen.locate(6, 1);
    screen.write("      ");
    // Rows 2 and 3 stay as empty lines to keep row 4 in place, while row 6, holding only spaces,
    // adds nothing.
    EXPECT_EQ(pc::dump_text_screen(screen), "ab\n\n\n    x\n");
}

TEST(TextDump, LastColumnAndLastRowOf50) {
    pc::TextScreen screen;
    screen.reset(50);
    screen.locate(50, 80);
    screen.write("z");
    EXPECT_EQ(pc::dump_text_screen(screen), std::string(49, '\n') + std::string(79, ' ') + "z\n");
}

TEST(TextDump, NoControlByteReachesTheOutput) {
    // A server's escape sequence drawn on the screen, and every byte the screen draws as a glyph.
    pc::TextScreen screen;
    screen.write("\x1b[2J\x1b]0;owned\x07");
    for (int byte = 0; byte < 256; ++byte) {
        const bool console_control =
            byte == 7 || byte == 9 || byte == 10 || byte == 11 || byte == 12 || byte == 13 ||
            (byte >= 28 && byte <= 31);
        if (!console_control) screen.write(static_cast<uint8_t>(byte));
    }
    const std::string dump = pc::dump_text_screen(screen);
    ASSERT_FALSE(dump.empty());
    for (const char c : dump) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the comparison
        // with 0x20.
        const auto b = static_cast<uint8_t>(c);
        EXPECT_TRUE(b >= 0x20 || b == '\n') << "byte " << int(b);
        EXPECT_NE(b, 0x7F);
    }
    EXPECT_NE(dump.find("\xe2\x86\x90[2J"), std::string::npos);  // ESC shows as its arrow
}

}  // namespace
