// Titles made safe to show: part of one comes from a remote server, and a terminal puts it in an
// escape sequence, so no control character may survive, the text must be well-formed UTF-8 and
// its length bounded. And the machine hands only such titles to its frontend, and asks its
// frontend for full screen.

#include "pc/title_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/utf8.h"

namespace {

const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

TEST(SafeTitle, ControlCharactersAreReplacedAndTextIsKept) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain text", "Tavrel - desk (host)", "Tavrel - desk (host)"},
        {"UTF-8 text", "B\xC3\xBCro \xE2\x9C\x93", "B\xC3\xBCro \xE2\x9C\x93"},
        {"an OSC ended by BEL", "a\x1b]2;evil\x07" "b", "a" + replacement + "]2;evil" + replacement + "b"},
        {"ESC and ST", "a\x1b\\b", "a" + replacement + "\\b"},
        {"a newline, a tab, NUL", std::string("a\nb\tc\0d", 7), "a" + replacement + "b" + replacement + "c" + replacement + "d"},
        {"DEL", "a\x7f" "b", "a" + replacement + "b"},
        {"C1 as characters (CSI, ST)", "a\xC2\x9B" "b\xC2\x9C", "a" + replacement + "b" + replacement},
        {"C1 as bytes, malformed UTF-8, dropped", "a\x9B" "b\x9C\x9D" "c", "abc"},
        {"a cut sequence at the end", "ab\xE2\x9C", "ab"},
        {"an overlong ESC", "a\xC0\x9B" "b", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::safe_title(c.in), c.out) << c.name;
}

TEST(SafeTitle, NoByteOrPairOfBytesLeavesAControlOrBreaksTheText) {
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; second += 1 + (first % 7)) {
            const std::string in = {'x', static_cast<char>(first), static_cast<char>(second), 'y'};
            const std::string out = pc::safe_title(in);
            const std::vector<char32_t> shown = pc::decode_utf8(out);
            for (const char32_t c : shown) {
                ASSERT_FALSE(is_control(c)) << first << " " << second;
            }
            // Well-formed: decoding dropped nothing.
            EXPECT_EQ(pc::safe_title(out), out) << first << " " << second;
        }
    }
}

TEST(SafeTitle, ALongTitleIsCutBetweenCharacters) {
    const std::string four_kilobytes(4096, 'n');
    EXPECT_EQ(pc::safe_title(four_kilobytes), std::string(pc::longest_title, 'n'));
    std::string wide;
    for (int i = 0; i < 1000; ++i) wide += "\xE2\x9C\x93";  // three bytes each
    const std::string cut = pc::safe_title(wide);
    EXPECT_EQ(pc::decode_utf8(cut).size(), pc::longest_title);
    EXPECT_EQ(cut.size(), pc::longest_title * 3);
}

class TitleFrontend final : public pc::Frontend {
public:
    void take_events(pc::Machine&) override {}
    void present(const pc::Machine&) override {}
    void show_title(std::string_view title) override { titles.emplace_back(title); }
    bool toggle_full_screen() override {
        ++toggles;
        return true;
    }
    std::vector<std::string> titles;
    int toggles = 0;
};

TEST(MachineTitle, TheFrontendGetsTheTitleMadeSafeAndFullScreenIsItsToToggle) {
    pc::Machine machine;
    EXPECT_FALSE(machine.toggle_full_screen()) << "no frontend, no full screen";
    machine.set_title("no frontend");
    EXPECT_EQ(machine.title(), "no frontend");

    TitleFrontend frontend;
    machine.attach_frontend(&frontend);
    machine.set_title("desk\x1b]0;x\x07");
    EXPECT_EQ(frontend.titles, std::vector<std::string>{"desk" + replacement + "]0;x" + replacement});
    EXPECT_EQ(machine.title(), frontend.titles.back());
    EXPECT_TRUE(machine.toggle_full_screen());
    EXPECT_EQ(frontend.toggles, 1);

    // A frontend that keeps the default has no full screen, and shows no title.
    class Plain final : public pc::Frontend {
        void take_events(pc::Machine&) override {}
        void present(const pc::Machine&) override {}
    } plain;
    machine.attach_frontend(&plain);
    EXPECT_FALSE(machine.toggle_full_screen());
    machine.attach_frontend(nullptr);
}

}  // namespace
