#pragma once
// The title of the window (or the terminal) while a session runs: "Tavrel - NAME (HOST)", NAME the
// desktop's name from ServerInit and HOST the server as the user named it, so that several
// viewers can be told apart; for the session's first seconds " - F8: viewer keys" follows, so that
// a newcomer learns the viewer's own key. The machine keeps control characters out of any title
// and bounds it; the name is bounded here too, so that a long one cannot push the host out.

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace client {

struct program_state;
struct session;

inline constexpr int16_t viewer_keys_note_seconds = 5;
// Characters of the desktop's name shown; a longer name is cut and ends in "...".
inline constexpr size_t longest_desktop_name = 64;

// The title for a desktop name and a host as they came (the name in UTF-8 when it is valid
// UTF-8, else read as Latin-1, as RFB's older servers send it; the host the same way), with the
// note after it or not.
byte_string session_title(const byte_string& desktop_name, const byte_string& host, bool with_note);

// The session's main loop begins: the title with the note, whose time starts now.
void show_session_title(const program_state& program, session& session);
// Once the note's time has passed, the title without it. Looks at the clock only while the
// note is shown.
void check_session_title(const program_state& program, session& session);

}  // namespace client
