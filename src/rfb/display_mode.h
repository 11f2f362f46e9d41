#pragma once
// The three display modes, numbered as the mode menu and --mode number them. What each sets up on
// the screen is the program's to say; the protocol side needs only to know which it draws in.

#include <cstdint>

namespace rfb {

enum class display_mode : uint8_t {
    none = 0,    // none chosen yet
    vga256 = 1,  // 320x200 in 256 colours, the colour map in the palette
    vga16 = 2,   // 640x480 in the 16 PC colours
    text = 3,    // 80x50 text cells, each a coloured block
};

}  // namespace rfb
