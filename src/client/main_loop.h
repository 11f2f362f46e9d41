#pragma once
// The session: one read a pass, at most one server message handled, then the input poll. Ends only
// by ending the program (the farewell, a closed window, a signal...).

namespace client {

struct program_state;
struct session;

[[noreturn]] void main_loop(program_state& program, session& session);

}  // namespace client
