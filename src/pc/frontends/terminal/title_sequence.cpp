#include "pc/frontends/terminal/title_sequence.h"

#include "pc/title_text.h"

namespace pc {

std::string title_sequence(std::string_view text) {
    const std::string safe = safe_title(text);
    if (safe.empty()) return {};
    // ST ends it: the standard ending, which every terminal that knows OSC 2 takes.
    return "\x1b]2;" + safe + "\x1b\\";
}

}  // namespace pc
