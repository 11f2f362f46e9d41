#pragma once
// The text screen as plain UTF-8 text, for standard output when the run ends. Every cell goes
// through the code page 437 glyph map, so no byte a server put on the screen (an escape sequence,
// say) can reach the user's terminal as a control.

#include <string>

#include "pc/text_screen.h"

namespace pc {

// Rows 1 to the last one that is not blank, each with its trailing blanks cut and ending in "\n";
// "" for a blank screen. Bytes 0, 32 and 255 show as blanks.
std::string dump_text_screen(const TextScreen& screen);

}  // namespace pc
