#pragma once
// A TCP driver for benchmarks that plays one message from memory, as fast as memory allows: each
// read call hands over up to CX bytes (4096 from the client) of what is left of it, the state is
// always 4 (connected), writes are taken and dropped. It never waits and never idles, so what a
// benchmark times is the client's own work. It also notes the most bytes the client's receive
// buffer held just after a read, the figure the streaming design promises to keep small.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/register_block.h"
#include "pc/machine.h"
#include "rfb/receive_queue.h"

namespace bench {

class ReplayDriver {
public:
    // Installs itself at 0x61 and removes itself when destroyed (the machine must outlive it).
    explicit ReplayDriver(pc::Machine& machine);
    ~ReplayDriver();
    ReplayDriver(const ReplayDriver&) = delete;
    ReplayDriver& operator=(const ReplayDriver&) = delete;

    // The message the next reads hand over, from its first byte.
    void play(const std::string& message) {
        message_ = &message;  // not owned
        position_ = 0;
    }
    bool played_out() const { return message_ == nullptr || position_ == message_->size(); }

    // The receive buffer whose size after each read is noted (the session's).
    void watch(const rfb::receive_queue& buffer) { buffer_ = &buffer; }
    // The most bytes the receive buffer held after any read since the last reset.
    size_t peak_buffered() const { return peak_buffered_; }
    void reset_peak() { peak_buffered_ = 0; }

private:
    void answer(pc::Machine& machine, register_block& regs);

    pc::Machine& machine_;               // not owned
    const std::string* message_ = nullptr;
    size_t position_ = 0;
    size_t peak_buffered_ = 0;
    const rfb::receive_queue* buffer_ = nullptr;  // not owned
};

}  // namespace bench
