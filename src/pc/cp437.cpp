/*
 * Converts between code page 437 bytes, Unicode code points and UTF-8. Bytes index the glyph table
 * directly, while the way back searches a reversed copy that is built, sorted and checked at
 * compile time. Text conversion takes each byte through the table and then the UTF-8 encoder.
 */
#include "pc/cp437.h"

#include <algorithm>
#include <utility>

#include "common/cp437_glyphs.h"

namespace pc {

static_assert(cp437_glyphs.size() == 256);

const std::array<char32_t, 256> cp437_to_unicode = cp437_glyphs;

namespace {

// The table reversed and sorted by code point for a binary search. Byte 0 is left out: it only
// stands in for a space, and the space is byte 32.
using ReverseEntry = std::pair<char32_t, uint8_t>;

constexpr std::array<ReverseEntry, 255> make_reverse_table() {
    std::array<ReverseEntry, 255> table{};
    for (size_t byte = 1; byte < 256; ++byte) {
        // Byte 1 lands in slot 0, which fills all 255 slots without byte 0.
        table[byte - 1] = {cp437_glyphs[byte], static_cast<uint8_t>(byte)};
    }
    std::sort(table.begin(), table.end());
    return table;
}

constexpr std::array<ReverseEntry, 255> reverse_table = make_reverse_table();

// Sorting puts equal code points side by side, so comparing neighbours is enough. A duplicate
// would leave one of its bytes unreachable by the search.
constexpr bool code_points_are_unique() {
    for (size_t i = 1; i < reverse_table.size(); ++i) {
        if (reverse_table[i - 1].first == reverse_table[i].first) return false;
    }
    return true;
}
static_assert(code_points_are_unique(), "every glyph of code page 437 appears once");

}  // namespace

std::optional<uint8_t> unicode_to_cp437(char32_t code_point) {
    // Printable ASCII maps to itself and skips the search; 0x7F is not included, as byte 127 shows
    // a glyph of its own.
    if (code_point >= 0x20 && code_point <= 0x7E) return static_cast<uint8_t>(code_point);
    const auto* found = std::lower_bound(
        reverse_table.begin(), reverse_table.end(), code_point,
        [](const ReverseEntry& entry, char32_t wanted) { return entry.first < wanted; });
    // The search stops at the first entry not below the wanted one, which may be a larger code
    // point or the end.
    if (found == reverse_table.end() || found->first != code_point) return std::nullopt;
    return found->second;
}

void append_utf8(std::string& out, char32_t code_point) {
    // Surrogates and values beyond Unicode have no UTF-8 form: show the replacement character.
    if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
        code_point = 0xFFFD;
    }
    const auto byte = [](char32_t bits) { return static_cast<char>(static_cast<uint8_t>(bits)); };
    if (code_point < 0x80) {
        out += byte(code_point);
    } else if (code_point < 0x800) {
        out += byte(0xC0 | (code_point >> 6));
        out += byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // The solid block U+2588 takes this branch and becomes E2 96 88: the top 4 bits, then two
        // groups of 6.
        out += byte(0xE0 | (code_point >> 12));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    } else {
        out += byte(0xF0 | (code_point >> 18));
        out += byte(0x80 | ((code_point >> 12) & 0x3F));
        out += byte(0x80 | ((code_point >> 6) & 0x3F));
        out += byte(0x80 | (code_point & 0x3F));
    }
}

std::string cp437_to_utf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Without the cast, byte 219 in a signed char would index the table at -37.
    for (const char c : bytes) append_utf8(out, cp437_to_unicode[static_cast<uint8_t>(c)]);
    return out;
}

}  // namespace pc
