#pragma once
// The session: one read a pass, one server message dispatched, the input poll on every pass.
// Never returns; the program ends inside the input poll, or with the snapshot (snapshot.h) when
// one was asked for.

namespace client {

[[noreturn]] void main_loop();

}  // namespace client
