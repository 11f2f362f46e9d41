#include "pc/drivers/tcp_driver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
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

// A socket address as getaddrinfo gives one.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Frees what getaddrinfo gave, on every way out.
struct AddrinfoList {
    addrinfo* first = nullptr;
    ~AddrinfoList() {
        if (first) ::freeaddrinfo(first);
    }
};

// The numeric address text of a socket address: "127.0.0.1", "::1", "fe80::1%eth0".
std::string numeric_text(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return text;
}

// A numeric address of either family (never resolved) with the port set; nothing when the text
// is no numeric address.
std::optional<Endpoint> numeric_endpoint(const std::string& text, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    AddrinfoList found;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found.first) != 0 || !found.first) return {};
    const addrinfo& first = *found.first;
    if ((first.ai_family != AF_INET && first.ai_family != AF_INET6) ||
        first.ai_addrlen > sizeof(sockaddr_storage)) {
        return {};
    }
    Endpoint endpoint;
    std::memcpy(&endpoint.address, first.ai_addr, first.ai_addrlen);
    endpoint.length = first.ai_addrlen;
    if (first.ai_family == AF_INET) {
        reinterpret_cast<sockaddr_in&>(endpoint.address).sin_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in6&>(endpoint.address).sin6_port = htons(port);
    }
    return endpoint;
}

bool only_digits_and_dots(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// "a.b.c.d" written plainly when the text is exactly four decimal numbers 0 to 255 with a dot
// between each two (leading zeros are decimal too: "010" is ten); nothing otherwise.
std::optional<std::string> plain_dotted_quad(const std::string& text) {
    std::string plain;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return {};
            ++at;
            plain += '.';
        }
        const size_t digits_start = at;
        int value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            value = std::min(value * 10 + (text[at] - '0'), 256);
        }
        if (at == digits_start || value > 255) return {};
        plain += std::to_string(value);
    }
    if (at != text.size()) return {};
    return plain;
}

// Why a connect failed, from its errno.
TcpOpenCause cause_of(int error) {
    switch (error) {
        case ECONNREFUSED: return TcpOpenCause::refused;
        case EHOSTUNREACH:
        case EHOSTDOWN: return TcpOpenCause::host_unreachable;
        case ENETUNREACH:
        case ENETDOWN: return TcpOpenCause::no_route;
        case ETIMEDOUT: return TcpOpenCause::timed_out;
        default: return TcpOpenCause::other;
    }
}

// Of two causes for one open, the one that tells more: any named cause beats `other`, and a later
// named cause beats an earlier one (the address tried last is the one the user hears about).
TcpOpenCause telling(TcpOpenCause so_far, TcpOpenCause next) {
    return next == TcpOpenCause::other && so_far != TcpOpenCause::none ? so_far : next;
}

// A socket for `endpoint` connected within the deadline, or the cause of the failure.
struct ConnectAttempt {
    int fd = -1;
    TcpOpenCause cause = TcpOpenCause::none;
};

uint8_t low_byte(uint16_t value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t high_byte(uint16_t value) { return static_cast<uint8_t>(value >> 8); }

void set_dl(register_block& regs, TcpError error) {
    regs.dx = static_cast<uint16_t>((regs.dx & 0xFF00) | static_cast<uint8_t>(error));
}

// Both opens answer alike: BX the handle, AX the cause, DL the error.
void set_open_result(register_block& regs, const TcpOpenResult& result) {
    regs.bx = result.handle;
    regs.ax = static_cast<uint16_t>(result.cause);
    set_dl(regs, result.error);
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

ConnectAttempt connect_one(Machine& machine, const Endpoint& endpoint, steady::time_point deadline) {
    FdGuard fd(::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return {-1, TcpOpenCause::other};
    // The program sends small messages and waits for answers: never hold them back.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return {-1, cause_of(errno)};
        if (!wait_ready(machine, fd.get(), POLLOUT, deadline)) return {-1, TcpOpenCause::timed_out};
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return {-1, TcpOpenCause::other};
        if (error != 0) return {-1, cause_of(error)};
    }
    return {fd.release(), TcpOpenCause::none};
}

TcpError error_for(TcpOpenCause cause) {
    return cause == TcpOpenCause::timed_out ? TcpError::timeout : TcpError::critical;
}

// A resolver's answer as it comes from its thread: the one who finishes last frees it.
struct PendingResolution {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    TcpResolution result;
};

// How often a wait for the resolver looks whether the run must end (a signal).
constexpr std::chrono::milliseconds resolver_check_interval{20};

}  // namespace

TcpResolution resolve_with_host(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddrinfoList found;
    const int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found.first);
    if (status == EAI_SYSTEM || status == EAI_MEMORY) return {{}, TcpOpenCause::other};
    // Not found, no address of a family we take, or no resolver that could say (EAI_AGAIN,
    // EAI_FAIL): either way there is no address to try.
    if (status != 0) return {{}, TcpOpenCause::name_not_found};
    TcpResolution resolution;
    for (const addrinfo* entry = found.first; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        std::string text = numeric_text(entry->ai_addr, entry->ai_addrlen);
        const auto& known = resolution.addresses;
        if (!text.empty() && std::find(known.begin(), known.end(), text) == known.end()) {
            resolution.addresses.push_back(std::move(text));
        }
    }
    if (resolution.addresses.empty()) resolution.cause = TcpOpenCause::name_not_found;
    return resolution;
}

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

std::span<uint8_t> TcpDriver::es_di_area(const register_block& regs, size_t wanted) {
    const size_t length = std::min(wanted, Machine::memory_size - Machine::linear(regs.es, regs.di));
    return {machine_.memory_at(regs.es, regs.di, length), length};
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
            set_open_result(regs, open(address, regs.cx, static_cast<int16_t>(regs.dx)));
            break;
        }
        case tcp_fn_open_by_name:  // open a connection to the name at ES:DI
            set_open_result(regs, open_name_at_es_di(regs));
            break;
        case tcp_fn_close:  // close a connection
            set_dl(regs, close(regs.bx));
            break;
        case tcp_fn_read: {  // read what has arrived into ES:DI
            const TcpReadResult result = read(regs.bx, es_di_area(regs, regs.cx));
            regs.ax = result.count;
            set_dl(regs, result.error);
            break;
        }
        case tcp_fn_write:  // send the bytes at ES:DI
            set_dl(regs, write(regs.bx, es_di_area(regs, regs.cx), static_cast<int16_t>(regs.dx)));
            break;
        case tcp_fn_state: {  // connection state
            const TcpStateResult result = state(regs.bx);
            regs.dx = static_cast<uint16_t>(static_cast<uint8_t>(result.state) << 8 |
                                            static_cast<uint8_t>(result.error));
            break;
        }
        case tcp_fn_peer_address:  // the numeric address connected to, into ES:DI
            answer_peer_address(regs);
            break;
        default:
            set_dl(regs, TcpError::bad_call);
            break;
    }
}

TcpOpenResult TcpDriver::open_name_at_es_di(const register_block& regs) {
    // The name ends at its 0 byte, which must come within the first 256 bytes (and before the end
    // of memory).
    const std::span<const uint8_t> area = es_di_area(regs, tcp_longest_name + 1);
    const auto end = std::find(area.begin(), area.end(), uint8_t{0});
    if (end == area.end()) return {0, TcpError::critical, TcpOpenCause::name_not_found};
    return open_by_name(std::string(area.begin(), end), regs.cx, static_cast<int16_t>(regs.dx));
}

void TcpDriver::answer_peer_address(register_block& regs) {
    const std::string text = peer_address(regs.bx);
    const std::span<uint8_t> into = es_di_area(regs, regs.cx);
    regs.ax = static_cast<uint16_t>(text.size());
    if (text.empty()) {
        set_dl(regs, TcpError::bad_handle);
    } else if (text.size() + 1 > into.size()) {
        set_dl(regs, TcpError::critical);  // a cut address would be another address
    } else {
        std::memcpy(into.data(), text.data(), text.size());
        into[text.size()] = 0;
        set_dl(regs, TcpError::none);
    }
}

TcpOpenResult TcpDriver::open(std::array<uint8_t, 4> address, uint16_t port,
                              int16_t timeout_ticks) {
    const auto deadline = deadline_after(timeout_ticks);
    if (address == std::array<uint8_t, 4>{} || port == 0) {
        return {0, TcpError::critical, TcpOpenCause::other};
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    std::memcpy(&remote.sin_addr.s_addr, address.data(), address.size());
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &remote.sin_addr, text, sizeof text);
    return connect_first({text}, port, deadline);
}

TcpOpenResult TcpDriver::open_by_name(const std::string& name, uint16_t port,
                                      int16_t timeout_ticks) {
    const auto deadline = deadline_after(timeout_ticks);
    if (port == 0) return {0, TcpError::critical, TcpOpenCause::other};
    if (!free_slot()) return {0, TcpError::no_handles, TcpOpenCause::other};
    const TcpOpenResult not_found{0, TcpError::critical, TcpOpenCause::name_not_found};
    if (name.empty()) return not_found;
    if (only_digits_and_dots(name)) {
        const std::optional<std::string> quad = plain_dotted_quad(name);
        if (!quad) return not_found;
        return connect_first({*quad}, port, deadline);
    }
    // A numeric IPv6 address is taken as it is; a numeric IPv4 one that is no dotted quad
    // (0x7f.1) is one of the C library's old forms, which the contract refuses.
    if (const std::optional<Endpoint> numeric = numeric_endpoint(name, port)) {
        if (numeric->address.ss_family != AF_INET6) return not_found;
        return connect_first({name}, port, deadline);
    }
    const TcpResolution resolved = resolve_until(name, deadline);
    if (resolved.addresses.empty()) {
        const TcpOpenCause cause =
            resolved.cause == TcpOpenCause::none ? TcpOpenCause::name_not_found : resolved.cause;
        return {0, error_for(cause), cause};
    }
    return connect_first(resolved.addresses, port, deadline);
}

TcpOpenResult TcpDriver::connect_first(const std::vector<std::string>& addresses, uint16_t port,
                                       steady::time_point deadline) {
    Connection* slot = free_slot();
    if (!slot) return {0, TcpError::no_handles, TcpOpenCause::other};
    TcpOpenCause cause = TcpOpenCause::none;
    for (const std::string& address : addresses) {
        const std::optional<Endpoint> endpoint = numeric_endpoint(address, port);
        if (!endpoint) {
            cause = telling(cause, TcpOpenCause::other);  // a resolver's answer that is no address
            continue;
        }
        const ConnectAttempt attempt = connect_one(machine_, *endpoint, deadline);
        if (attempt.fd >= 0) {
            *slot = Connection{};
            slot->inbox.resize(inbox_size);
            slot->fd = attempt.fd;
            slot->peer = numeric_text(reinterpret_cast<const sockaddr*>(&endpoint->address), endpoint->length);
            if (slot->peer.empty()) slot->peer = address;
            machine_.watch_fd(slot->fd);
            return {static_cast<uint16_t>(slot - connections_.begin() + 1), TcpError::none,
                    TcpOpenCause::none};
        }
        // The time is used up: the next address could not be tried either.
        if (attempt.cause == TcpOpenCause::timed_out) return {0, TcpError::timeout, attempt.cause};
        cause = telling(cause, attempt.cause);
    }
    if (cause == TcpOpenCause::none) cause = TcpOpenCause::name_not_found;  // no address at all
    return {0, error_for(cause), cause};
}

TcpResolution TcpDriver::resolve_until(const std::string& name, steady::time_point deadline) {
    auto pending = std::make_shared<PendingResolution>();
    try {
        std::thread([pending, resolver = resolver_, name] {
            TcpResolution result;
            try {
                result = resolver(name);
            } catch (...) {
                result = {{}, TcpOpenCause::other};
            }
            const std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
            pending->done = true;
            pending->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return {{}, TcpOpenCause::other};  // no thread to be had
    }
    std::unique_lock lock(pending->mutex);
    for (;;) {
        const auto until = std::min(deadline, steady::now() + resolver_check_interval);
        if (pending->finished.wait_until(lock, until, [&] { return pending->done; })) {
            return std::move(pending->result);
        }
        // Given up on: the thread finishes on its own and its answer is dropped with `pending`.
        if (steady::now() >= deadline) return {{}, TcpOpenCause::timed_out};
        lock.unlock();
        machine_.check_end();
        lock.lock();
    }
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
    // Watched from the read that finds it empty until bytes come: the program may sleep on it.
    if (result.count > 0) {
        machine_.unwatch_fd(connection->fd);
    } else if (connection && !connection->failed && !connection->peer_closed) {
        machine_.watch_fd(connection->fd);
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

std::string TcpDriver::peer_address(uint16_t handle) {
    const Connection* connection = find(handle);
    return connection ? connection->peer : std::string();
}

void TcpDriver::set_resolver(TcpResolver resolver) {
    resolver_ = resolver ? std::move(resolver) : TcpResolver(resolve_with_host);
}

size_t TcpDriver::open_connections() const {
    return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                             [](const Connection& c) { return c.fd >= 0; }));
}

TcpDriver::Connection* TcpDriver::free_slot() {
    const auto free = std::find_if(connections_.begin(), connections_.end(),
                                   [](const Connection& c) { return c.fd < 0; });
    return free == connections_.end() ? nullptr : &*free;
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
