#pragma once
// The session: one read a pass, one server message dispatched, the input poll on every pass.
// Never returns; the program ends inside the input poll.

namespace client {

[[noreturn]] void main_loop();

}  // namespace client
