#include "pc/drivers/tcp_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace pc {
namespace {

using steady = std::chrono::steady_clock;

steady::time_point deadline_after(int16_t timeout_ticks) {
    const double seconds = std::max<int16_t>(timeout_ticks, 0) * seconds_per_tick;
    return steady::now() +
           std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
}

// Owns a descriptor until it is handed on, so that no way out of open() leaks one (a signal's end
// of the run is thrown from inside a wait).
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

uint8_t low_byte(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t high_byte(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

void set_dl(register_block& regs, TcpError error) {
    regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | static_cast<uint8_t>(error));
}

// Waits until `fd` is ready for `events` or the deadline passes: true when ready (or in error,
// which the next socket call reports). A signal's interruption ends the run if the machine says
// so, and otherwise the wait goes on for what is left of it.
bool wait_ready(Machine& machine, int fd, short events, steady::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;
        machine.check_end();
    }
}

}  // namespace

TcpDriver::~TcpDriver() {
    for (Connection& connection : connections_) release(connection);
    if (installed_vector_ >= 0) machine_.set_vector(static_cast<uint8_t>(installed_vector_), {});
}

void TcpDriver::install(uint8_t vector) {
    if (installed_vector_ >= 0 && installed_vector_ != vector) {
        machine_.set_vector(static_cast<uint8_t>(installed_vector_), {});
    }
    installed_vector_ = vector;
    machine_.set_vector(vector, [this](Machine&, register_block& regs) { handle(regs); });
}

void TcpDriver::handle(register_block& regs) {
    switch (regs.ax) {
        case tcp_fn_info:  // driver information: present
            regs.ax = 0;
            set_dl(regs, TcpError::none);
            break;
        case tcp_fn_poll:  // service poll: the sockets need no servicing of their own
            set_dl(regs, TcpError::none);
            break;
        case tcp_fn_open: {  // open a connection
            const std::array<uint8_t, 4> address{low_byte(regs.di), high_byte(regs.di),
                                                 low_byte(regs.si), high_byte(regs.si)};
            const TcpOpenResult result = open(address, regs.cx, static_cast<int16_t>(regs.dx));
            regs.bx = result.handle;
            set_dl(regs, result.error);
            break;
        }
        case tcp_fn_close:  // close a connection
            set_dl(regs, close(regs.bx));
            break;
        case tcp_fn_read: {  // read what has arrived into ES:DI
            // A count beyond the end of memory is cut to what fits there.
            const size_t room = Machine::memory_size - Machine::linear(regs.es, regs.di);
            const size_t length = std::min<size_t>(regs.cx, room);
            const TcpReadResult result =
                read(regs.bx, {machine_.memory_at(regs.es, regs.di, length), length});
            regs.ax = result.count;
            set_dl(regs, result.error);
            break;
        }
        case tcp_fn_write: {  // send the bytes at ES:DI
            const size_t room = Machine::memory_size - Machine::linear(regs.es, regs.di);
            const size_t length = std::min<size_t>(regs.cx, room);
            const uint8_t* bytes = std::as_const(machine_).memory_at(regs.es, regs.di, length);
            set_dl(regs, write(regs.bx, {bytes, length}, static_cast<int16_t>(regs.dx)));
            break;
        }
        case tcp_fn_state: {  // connection state
            const TcpStateResult result = state(regs.bx);
            regs.dx = static_cast<uint16_t>(static_cast<uint8_t>(result.state) << 8 |
                                            static_cast<uint8_t>(result.error));
            break;
        }
        default:
            set_dl(regs, TcpError::bad_call);
            break;
    }
}

TcpOpenResult TcpDriver::open(std::array<uint8_t, 4> address, uint16_t port,
                              int16_t timeout_ticks) {
    const auto deadline = deadline_after(timeout_ticks);
    if (address == std::array<uint8_t, 4>{} || port == 0) return {0, TcpError::critical};
    const auto free_slot = std::find_if(connections_.begin(), connections_.end(),
                                        [](const Connection& c) { return c.fd < 0; });
    if (free_slot == connections_.end()) return {0, TcpError::no_handles};

    FdGuard fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return {0, TcpError::critical};
    // The program sends small messages and waits for answers: never hold them back.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    std::memcpy(&remote.sin_addr.s_addr, address.data(), address.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return {0, TcpError::critical};
        if (!wait_ready(machine_, fd.get(), POLLOUT, deadline)) return {0, TcpError::timeout};
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            return {0, TcpError::critical};
        }
    }

    *free_slot = Connection{};
    free_slot->inbox.resize(inbox_size);
    free_slot->fd = fd.release();
    machine_.watch_fd(free_slot->fd);
    return {static_cast<uint16_t>(free_slot - connections_.begin() + 1), TcpError::none};
}

TcpError TcpDriver::close(uint16_t handle) {
    Connection* connection = find(handle);
    if (!connection) return TcpError::bad_handle;
    release(*connection);
    return TcpError::none;
}

TcpReadResult TcpDriver::read(uint16_t handle, std::span<uint8_t> into) {
    Connection* connection = find(handle);
    TcpReadResult result;
    if (!connection) {
        result.error = TcpError::bad_handle;
    } else if (connection->failed) {
        result.error = TcpError::critical;
    } else if (!into.empty()) {
        if (connection->inbox_empty() && !connection->peer_closed) {
            const ssize_t got = ::recv(connection->fd, connection->inbox.data(),
                                       connection->inbox.size(), MSG_DONTWAIT);
            if (got > 0) {
                connection->inbox_start = 0;
                connection->inbox_end = static_cast<size_t>(got);
            } else if (got == 0) {
                retire(*connection, false);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                retire(*connection, true);
                result.error = TcpError::critical;
            }
        }
        const size_t count =
            std::min(into.size(), connection->inbox_end - connection->inbox_start);
        std::memcpy(into.data(), connection->inbox.data() + connection->inbox_start, count);
        connection->inbox_start += count;
        result.count = static_cast<uint16_t>(count);
    }
    if (result.count > 0) {
        machine_.note_connection_read();
    } else {
        machine_.note_empty_read();
    }
    return result;
}

TcpError TcpDriver::write(uint16_t handle, std::span<const uint8_t> bytes, int16_t timeout_ticks) {
    const auto deadline = deadline_after(timeout_ticks);
    Connection* connection = find(handle);
    if (!connection) return TcpError::bad_handle;
    if (connection->failed) return TcpError::critical;
    // A peer that closed its side may still read ours, so its end of stream does not stop a write.
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t done = ::send(connection->fd, bytes.data() + sent, bytes.size() - sent,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (done >= 0) {
            sent += static_cast<size_t>(done);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_ready(machine_, connection->fd, POLLOUT, deadline)) return TcpError::timeout;
        } else if (errno != EINTR) {
            retire(*connection, true);
            return TcpError::critical;
        }
    }
    if (sent > 0) machine_.note_connection_write();
    return TcpError::none;
}

TcpStateResult TcpDriver::state(uint16_t handle) {
    Connection* connection = find(handle);
    if (!connection) return {TcpState::gone, TcpError::bad_handle};
    if (!connection->failed && !connection->peer_closed && connection->inbox_empty()) {
        // A look without taking: waiting bytes keep the connection at 4 even when the peer has
        // closed behind them (so do bytes in the inbox); only an end of stream with nothing before
        // it is state 7.
        uint8_t byte = 0;
        const ssize_t got = ::recv(connection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got == 0) {
            retire(*connection, false);
        } else if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            retire(*connection, true);
        }
    }
    if (connection->failed) return {TcpState::gone, TcpError::none};
    if (connection->peer_closed) return {TcpState::peer_closed, TcpError::none};
    return {TcpState::connected, TcpError::none};
}

size_t TcpDriver::open_connections() const {
    return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                             [](const Connection& c) { return c.fd >= 0; }));
}

TcpDriver::Connection* TcpDriver::find(uint16_t handle) {
    if (handle == 0 || handle > connections_.size()) return nullptr;
    Connection& connection = connections_[handle - 1];
    return connection.fd >= 0 ? &connection : nullptr;
}

void TcpDriver::retire(Connection& connection, bool failed) {
    machine_.unwatch_fd(connection.fd);
    if (failed) {
        // As a reset does to a socket's queue: nothing more is read from a failed connection.
        connection.inbox_start = connection.inbox_end = 0;
        connection.failed = true;
    } else {
        connection.peer_closed = true;
    }
}

void TcpDriver::release(Connection& connection) {
    if (connection.fd < 0) return;
    machine_.unwatch_fd(connection.fd);
    ::close(connection.fd);
    connection = Connection{};
}

}  // namespace pc
