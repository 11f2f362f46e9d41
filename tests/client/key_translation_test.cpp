// The key translation on its own: what each key code is sent as, the client's code page 437 table
// against the machine's and the C library's, and the key codes no keyboard gives.

#include "input/key_translation.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "pc/cp437.h"

namespace input {
// For failure messages.
void PrintTo(const key_translation& translation, std::ostream* out) {
    *out << std::hex << "{keysym 0x" << translation.keysym << ", modifier 0x" << translation.modifier
         << "}";
}
}  // namespace input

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

key_code ch(uint8_t code) { return key_code::of_character(code); }
key_code ext(uint8_t scan) { return key_code::extended(scan); }

constexpr uint32_t none = input::keysym_none;
constexpr uint32_t left_alt = 0xFFE9;
constexpr uint32_t left_control = 0xFFE3;

// Each key code as read_key gives it, and the keysym and modifier it is sent as.
TEST(KeyTranslation, EachKeyIsItsKeysymWithItsModifier) {
    struct Case {
        const char* name;
        key_code code;
        input::key_translation sent;
    };
    const Case cases[] = {
        // The named keys.
        {"Backspace", ch(8), {0xFF08, none}},
        {"Tab", ch(9), {0xFF09, none}},
        {"Escape", ch(27), {0xFF1B, none}},
        {"Up", ext(72), {0xFF52, none}},
        {"Down", ext(80), {0xFF54, none}},
        {"Left", ext(75), {0xFF51, none}},
        {"Right", ext(77), {0xFF53, none}},
        {"Page Up", ext(73), {0xFF55, none}},
        {"Page Down", ext(81), {0xFF56, none}},
        {"Delete", ext(83), {0xFFFF, none}},
        {"Home", ext(71), {0xFF50, none}},
        {"End", ext(79), {0xFF57, none}},
        // Characters are their own keysyms, with no Shift around capitals.
        {"upper-case A", ch('A'), {0x41, none}},
        {"space", ch(' '), {0x20, none}},
        {"tilde", ch('~'), {0x7E, none}},
        // The Alt combinations, the first and last of each run of scan codes.
        {"Alt+Tab", ext(165), {0xFF09, left_alt}},
        {"Alt+Q", ext(16), {'q', left_alt}},
        {"Alt+P", ext(25), {'p', left_alt}},
        {"Alt+A", ext(30), {'a', left_alt}},
        {"Alt+L", ext(38), {'l', left_alt}},
        {"Alt+Z", ext(44), {'z', left_alt}},
        {"Alt+M", ext(50), {'m', left_alt}},
        {"Alt+1", ext(120), {'1', left_alt}},
        {"Alt+0", ext(129), {'0', left_alt}},
        // Mended: extended keys in neither of the old tables get their own keysyms.
        {"F1", ext(59), {0xFFBE, none}},
        {"F5", ext(63), {0xFFC2, none}},
        {"F10", ext(68), {0xFFC7, none}},
        {"F11", ext(133), {0xFFC8, none}},
        {"F12", ext(134), {0xFFC9, none}},
        {"Insert", ext(82), {0xFF63, none}},
        {"Shift+Tab", ext(15), {0xFE20, none}},
        {"Shift+F1", ext(84), {0xFFBE, none}},
        {"Shift+F12", ext(136), {0xFFC9, none}},
        {"Ctrl+F10", ext(103), {0xFFC7, none}},
        {"Ctrl+F11", ext(137), {0xFFC8, none}},
        {"Ctrl+Left", ext(115), {0xFF51, none}},
        {"Ctrl+Right", ext(116), {0xFF53, none}},
        {"Ctrl+Up", ext(141), {0xFF52, none}},
        {"Ctrl+Down", ext(145), {0xFF54, none}},
        {"Ctrl+Home", ext(119), {0xFF50, none}},
        {"Ctrl+End", ext(117), {0xFF57, none}},
        {"Ctrl+Page Up", ext(132), {0xFF55, none}},
        {"Ctrl+Page Down", ext(118), {0xFF56, none}},
        {"Ctrl+Insert", ext(146), {0xFF63, none}},
        {"Ctrl+Delete", ext(147), {0xFFFF, none}},
        {"Ctrl+Tab", ext(148), {0xFF09, none}},
        {"Alt+Home", ext(151), {0xFF50, left_alt}},
        {"Alt+Up", ext(152), {0xFF52, left_alt}},
        {"Alt+Page Down", ext(161), {0xFF56, left_alt}},
        {"Alt+Insert", ext(162), {0xFF63, left_alt}},
        {"Alt+Delete", ext(163), {0xFFFF, left_alt}},
        {"Alt+F1", ext(104), {0xFFBE, left_alt}},
        {"Alt+F9", ext(112), {0xFFC6, left_alt}},
        {"Alt+F11", ext(139), {0xFFC8, left_alt}},
        {"Alt+F12", ext(140), {0xFFC9, left_alt}},
        {"Alt+-", ext(130), {'-', left_alt}},
        {"Alt+=", ext(131), {'=', left_alt}},
        {"Alt+Escape", ext(1), {0xFF1B, left_alt}},
        {"Alt+Backspace", ext(14), {0xFF08, left_alt}},
        {"Alt+Enter", ext(28), {0xFF0D, left_alt}},
        {"keypad 5, no keysym", ext(76), {}},
        {"scan code 0", ext(0), {}},
        // Mended: control codes are Control held with the character 64 above.
        {"Ctrl+A", ch(1), {'a', left_control}},
        {"Ctrl+C", ch(3), {'c', left_control}},
        {"Ctrl+J (Ctrl+Enter)", ch(10), {'j', left_control}},
        {"Ctrl+Z", ch(26), {'z', left_control}},
        {"Ctrl+\\", ch(28), {'\\', left_control}},
        {"Ctrl+]", ch(29), {']', left_control}},
        {"Ctrl+^", ch(30), {'^', left_control}},
        {"Ctrl+_", ch(31), {'_', left_control}},
        {"Ctrl+Backspace (127)", ch(127), {0xFF08, none}},
        // Mended: code page 437 characters are sent as the characters they show.
        {"C cedilla", ch(128), {0xC7, none}},
        {"e acute", ch(130), {0xE9, none}},
        {"sharp s", ch(225), {0xDF, none}},
        {"no-break space", ch(255), {0xA0, none}},
        {"peseta", ch(158), {0x010020A7, none}},
        {"double box corner", ch(201), {0x01002554, none}},
        {"full block", ch(219), {0x01002588, none}},
        {"alpha", ch(224), {0x010003B1, none}},

    };
    for (const Case& c : cases) EXPECT_EQ(input::translate_key(c.code), c.sent) << c.name;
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

// The key among the modifiers the user holds: the implied modifier only where none of its kind is
// held, letters a code names in upper case under Shift; characters and named keys as they are.
TEST(KeyTranslation, HeldModifiersReplaceTheImpliedOneAndShiftLetters) {
    namespace m = modifier_key;
    struct Case {
        const char* name;
        input::key_translation key;
        modifier_set held;
        input::key_translation sent;
    };
    const Case cases[] = {
        {"Alt+X, nothing held: wrapped", {'x', left_alt}, m::none, {'x', left_alt}},
        {"Alt+X, left Alt held", {'x', left_alt}, m::left_alt, {'x', none}},
        {"Alt+X, right Alt held", {'x', left_alt}, m::right_alt, {'x', none}},
        {"Alt+X, only Ctrl held: Alt still wrapped", {'x', left_alt}, m::left_ctrl, {'x', left_alt}},
        {"Alt+Shift+X", {'x', left_alt}, m::left_alt | m::right_shift, {'X', none}},
        {"Ctrl+A, Ctrl held", {'a', left_control}, m::right_ctrl, {'a', none}},
        {"Ctrl+Shift+A", {'a', left_control}, m::left_ctrl | m::left_shift, {'A', none}},
        {"Ctrl+Shift+A from a terminal that told only Shift", {'a', left_control}, m::left_shift, {'A', left_control}},
        {"Ctrl+] is no letter", {']', left_control}, m::left_ctrl | m::left_shift, {']', none}},
        {"Alt+Shift+1 keeps its digit", {'1', left_alt}, m::left_alt | m::left_shift, {'1', none}},
        {"a typed small letter stays small under Shift", {'a', none}, m::left_shift, {'a', none}},
        {"Shift+Up", {0xFF52, none}, m::left_shift, {0xFF52, none}},
        {"nothing stays nothing", {}, m::left_alt, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(input::with_held_modifiers(c.key, c.held), c.sent) << c.name;
}

TEST(KeyTranslation, TheViewerKeepsAltF10) {
    EXPECT_EQ(input::viewer_key_of(ext(0x71)), input::viewer_key::end_session);
    for (const key_code code : {ch(0x71), ext(0x44), ext(0x67)}) {
        EXPECT_EQ(input::viewer_key_of(code), input::viewer_key::none) << code;
    }
}

// read_key never gives these; should anything else hand them over, nothing is sent.
TEST(KeyTranslation, KeyCodesOfNoKeyTranslateToNothing) {
    for (const key_code code : {ext(0), ext(0x71), ext(255)}) {
        SCOPED_TRACE(::testing::Message() << code);
        EXPECT_EQ(input::translate_key(code), input::key_translation{});
    }
    EXPECT_TRUE(input::is_exit_key(ext(0x71)));
    EXPECT_FALSE(input::is_exit_key(ch(0x71)));
}

}  // namespace
