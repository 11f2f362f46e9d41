// The terminal's clipboard sequence: OSC 52 with the text in base64, so nothing of the text can
// act on the terminal.

#include "pc/frontends/terminal/clipboard_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(ClipboardSequence, Base64AsRfc4648HasIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},  // every bit of the alphabet's ends, a NUL
    };
    for (const auto& [bytes, encoded] : cases) EXPECT_EQ(pc::base64(bytes), encoded) << bytes;
}

TEST(ClipboardSequence, TheWholeTextInOneSequenceOfPrintableBytes) {
    EXPECT_EQ(pc::clipboard_sequence("h\xc3\xa9llo"), "\x1b]52;c;aMOpbGxv\a");
    EXPECT_EQ(pc::clipboard_sequence(""), "") << "nothing for an empty text";

    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::string sequence = pc::clipboard_sequence(every_byte);
    ASSERT_TRUE(sequence.starts_with("\x1b]52;c;") && sequence.ends_with("\a"));
    const std::string payload = sequence.substr(7, sequence.size() - 8);
    EXPECT_EQ(payload, pc::base64(every_byte));
    for (const char c : payload) {
        EXPECT_TRUE(c > 0x20 && c < 0x7F) << "byte " << int(static_cast<unsigned char>(c));
    }
}

}  // namespace
