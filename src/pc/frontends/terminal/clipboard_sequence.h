#pragma once
// The terminal's clipboard, which a program can set but not read: xterm's OSC 52 sequence,
// "ESC ] 52 ; c ; base64 BEL". The text travels in base64, so nothing in it (a control byte, an
// escape sequence of the server's) can ever act on the terminal.

#include <string>
#include <string_view>

namespace pc {

// `bytes` in base64 (RFC 4648, with '=' padding).
std::string base64(std::string_view bytes);

// The sequence that puts `utf8` on the terminal's clipboard; empty for an empty text (an empty
// OSC 52 payload is no text: some terminals take it as "clear", others as a query).
std::string clipboard_sequence(std::string_view utf8);

}  // namespace pc
