#pragma once
// A title for the machine's window or terminal, as it may be shown. Part of a title comes from a
// remote server (its desktop name), so nothing in it may act on a terminal that puts it in a
// title sequence: no control character of any kind survives (C0, DEL, C1, and so ESC and BEL),
// the text is well-formed UTF-8, and its length is bounded.

#include <cstddef>
#include <string>
#include <string_view>

namespace pc {

// The most code points a title keeps; a longer one is cut there.
inline constexpr size_t longest_title = 160;

// `utf8` made safe to show as a title: malformed UTF-8 bytes dropped, each control character
// (U+0000 to U+001F, U+007F, U+0080 to U+009F) replaced by U+FFFD, cut after longest_title code
// points.
std::string safe_title(std::string_view utf8);

}  // namespace pc
