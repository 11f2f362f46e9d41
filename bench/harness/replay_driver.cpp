/*
 * Answers the client's driver calls from a handler in the machine's interrupt vector, which
 * dispatches on AX and replies in the registers. Successive reads advance one position through the
 * message given to play(), which must stay alive until it is read out.
 */
#include "harness/replay_driver.h"

#include <algorithm>
#include <cstring>

#include "pc/drivers/tcp_driver.h"
#include "rfb/receive_buffer.h"

namespace bench {

ReplayDriver::ReplayDriver(pc::Machine& machine) : machine_(machine) {
    machine_.set_vector(pc::tcp_driver_vector,
                        [this](pc::Machine& m, register_block& regs) { answer(m, regs); });
}

ReplayDriver::~ReplayDriver() { machine_.set_vector(pc::tcp_driver_vector, {}); }

void ReplayDriver::answer(pc::Machine& machine, register_block& regs) {
    const auto set_dl_zero = [&] { regs.dx = static_cast<uint16_t>(regs.dx & 0xFF00); };
    switch (regs.ax) {
        case pc::tcp_fn_info:
            regs.ax = 0;
            set_dl_zero();
            break;
        case pc::tcp_fn_read: {
            size_t count = 0;
            if (message_ != nullptr) {
                // With CX at 4096, a message of 10000 bytes goes out as 4096, 4096 and 1808, then
                // 0 for every further read.
                count = std::min<size_t>(regs.cx, message_->size() - position_);
                std::memcpy(machine.memory_at(regs.es, regs.di, count), message_->data() + position_,
                            count);
                position_ += count;
            }
            // The client appends these bytes as soon as the call returns.
            if (buffer_) peak_buffered_ = std::max(peak_buffered_, buffer_->size() + count);
            // The count fits in AX because CX has already capped it.
            regs.ax = static_cast<uint16_t>(count);
            set_dl_zero();
            break;
        }
        case pc::tcp_fn_state:
            // The state goes in DH and DL stays zero: 4 becomes 0x0400.
            regs.dx = static_cast<uint16_t>(static_cast<uint8_t>(pc::TcpState::connected) << 8);
            break;
        default:  // poll, open, close, write: done, nothing to report
            set_dl_zero();
            break;
    }
}

}  // namespace bench
