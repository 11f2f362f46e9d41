#pragma once
// The terminal's window title: xterm's OSC 2, "ESC ] 2 ; text ESC \", and its title stack, on
// which the terminal's own title is kept while ours is shown. Part of the title comes from a
// remote server, so the text is made safe right here, whatever its source (title_text.h): no
// control character of it (ESC, BEL, a C1 such as ST, a newline) reaches the terminal, which
// could otherwise end the sequence early and take the rest as commands.

#include <string>
#include <string_view>

namespace pc {

// The sequence that shows `text` as the title; empty for a text that is empty once made safe.
std::string title_sequence(std::string_view text);

// The terminal's title pushed on its stack and popped back (xterm's window operations 22 and 23,
// the window title alone); terminals without the stack ignore both.
inline constexpr std::string_view push_title = "\x1b[22;2t";
inline constexpr std::string_view pop_title = "\x1b[23;2t";

}  // namespace pc
