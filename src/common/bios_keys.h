#pragma once
// The key codes a PC's keyboard service gives for keys that are more than a character: the named
// keys with each modifier, and the Alt combinations of the letter and digit keys. The window and
// the terminal turn what they receive into these, and the program turns them into what it sends,
// so they live here once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/key_code.h"

namespace bios {

using KeyCode = ::key_code;

// The keys whose codes go by name. The order is the table's below; F1 to F12 follow each other.
enum class NamedKey : uint8_t {
    home, up, page_up, left, right, end, down, page_down, insert, del,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    enter, backspace, tab, escape,
};
inline constexpr size_t named_key_count = static_cast<size_t>(NamedKey::escape) + 1;

// What a key gives alone, with Shift, with Ctrl and with Alt. When several are held the BIOS
// looks at Alt first, then Ctrl, then Shift.
struct NamedKeyCodes {
    KeyCode plain;
    KeyCode shift;
    KeyCode ctrl;
    KeyCode alt;
};

namespace bios_key_detail {
constexpr KeyCode ch(uint8_t c) { return KeyCode::of_character(c); }
constexpr KeyCode ext(uint8_t scan) { return KeyCode::extended(scan); }
}  // namespace bios_key_detail

// The grey cursor keys give the same code with or without Shift; Ctrl+Enter is a line feed and
// Ctrl+Backspace the delete character 127, as on a PC.
inline constexpr std::array<NamedKeyCodes, named_key_count> named_key_codes = [] {
    using bios_key_detail::ch;
    using bios_key_detail::ext;
    return std::array<NamedKeyCodes, named_key_count>{{
        //  plain     Shift     Ctrl      Alt
        {ext(71),  ext(71),  ext(119), ext(151)},  // Home
        {ext(72),  ext(72),  ext(141), ext(152)},  // Up
        {ext(73),  ext(73),  ext(132), ext(153)},  // PgUp
        {ext(75),  ext(75),  ext(115), ext(155)},  // Left
        {ext(77),  ext(77),  ext(116), ext(157)},  // Right
        {ext(79),  ext(79),  ext(117), ext(159)},  // End
        {ext(80),  ext(80),  ext(145), ext(160)},  // Down
        {ext(81),  ext(81),  ext(118), ext(161)},  // PgDn
        {ext(82),  ext(82),  ext(146), ext(162)},  // Ins
        {ext(83),  ext(83),  ext(147), ext(163)},  // Del
        {ext(59),  ext(84),  ext(94),  ext(104)},  // F1
        {ext(60),  ext(85),  ext(95),  ext(105)},  // F2
        {ext(61),  ext(86),  ext(96),  ext(106)},  // F3
        {ext(62),  ext(87),  ext(97),  ext(107)},  // F4
        {ext(63),  ext(88),  ext(98),  ext(108)},  // F5
        {ext(64),  ext(89),  ext(99),  ext(109)},  // F6
        {ext(65),  ext(90),  ext(100), ext(110)},  // F7
        {ext(66),  ext(91),  ext(101), ext(111)},  // F8
        {ext(67),  ext(92),  ext(102), ext(112)},  // F9
        {ext(68),  ext(93),  ext(103), ext(113)},  // F10
        {ext(133), ext(135), ext(137), ext(139)},  // F11
        {ext(134), ext(136), ext(138), ext(140)},  // F12
        {ch(13),   ch(13),   ch(10),   ext(28)},   // Enter
        {ch(8),    ch(8),    ch(127),  ext(14)},   // Backspace
        {ch(9),    ext(15),  ext(148), ext(165)},  // Tab
        {ch(27),   ch(27),   ch(27),   ext(1)},    // Escape
    }};
}();

constexpr const NamedKeyCodes& codes_of(NamedKey key) {
    return named_key_codes[static_cast<size_t>(key)];
}

// The keys that leave a prompt or a wait, and the session: Escape, Ctrl+C, and Alt+F10.
inline constexpr KeyCode escape = codes_of(NamedKey::escape).plain;
inline constexpr KeyCode ctrl_c = KeyCode::of_character(3);
inline constexpr KeyCode alt_f10 = codes_of(NamedKey::f10).alt;

// Alt with a letter gives the scan code of the letter's key, a to z.
inline constexpr std::array<uint8_t, 26> alt_letter_scan_codes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a b c d e f g h i j k l m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n o p q r s t u v w x y z
};

// Alt with the keys of the digit row, 1 to 9, 0, - and =, gives 120 to 131 in that order.
inline constexpr std::string_view alt_digit_row = "1234567890-=";
inline constexpr uint8_t alt_digit_row_first_scan = 120;

// The Alt code of the letter, digit, - or = key that types `c` unshifted (lower-case letters);
// nothing for other characters.
constexpr std::optional<KeyCode> alt_code_of_key(char c) {
    if (c >= 'a' && c <= 'z') {
        return KeyCode::extended(alt_letter_scan_codes[static_cast<size_t>(c - 'a')]);
    }
    const size_t at = alt_digit_row.find(c);
    if (at == std::string_view::npos) return std::nullopt;
    return KeyCode::extended(static_cast<uint8_t>(alt_digit_row_first_scan + at));
}

namespace bios_key_detail {
constexpr bool every_named_key_has_every_code() {
    for (const NamedKeyCodes& codes : named_key_codes) {
        for (const KeyCode code : {codes.plain, codes.shift, codes.ctrl, codes.alt}) {
            if (code == KeyCode{0, 0}) return false;
        }
    }
    return true;
}
}  // namespace bios_key_detail

// A frontend may rely on a code for every modifier of a named key.
static_assert(bios_key_detail::every_named_key_has_every_code());
static_assert(static_cast<int>(NamedKey::f12) - static_cast<int>(NamedKey::f1) == 11);
static_assert(alt_letter_scan_codes.size() == 'z' - 'a' + 1);
static_assert(alt_digit_row_first_scan + alt_digit_row.size() - 1 == 131, "Alt+= is 131");

}  // namespace bios
