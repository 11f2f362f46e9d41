#pragma once
// The resident TCP driver: IPv4 and IPv6 connections on the host's own non-blocking sockets,
// reached by a software interrupt (0x61 unless told otherwise) with the function word in AX, as a
// DOS program reaches its packet driver's TCP stack.
//
// Register contract, per function word (every call sets DL: 0 on success, else an error code):
//   0x00FF info          -> AX = 0 (present)
//   0x0200 poll          -> nothing else
//   0x1000 open          CX remote port, DI = address bytes 1 + 256 x 2, SI = bytes 3 + 256 x 4,
//                        DX timeout in ticks -> BX handle (0 when the open failed), AX cause
//   0x1002 open by name  ES:DI the host's name or numeric address, ending in a 0 byte within
//                        its first 256 bytes, CX remote port, DX timeout in ticks -> BX handle
//                        (0 when the open failed), AX cause
//   0x1101 close         BX handle
//   0x1201 read          BX handle, CX most bytes, ES:DI buffer -> AX count; takes what has come,
//                        never waits
//   0x1304 write         BX handle, CX count, ES:DI bytes; sends all of them or fails, DX timeout
//                        in ticks
//   0x1400 state         BX handle -> DH state (4 connected, 7 peer closed and all read, 0 gone)
//   0x1500 peer address  BX handle, ES:DI buffer, CX its size -> AX length of the numeric address
//                        the connection reached ("127.0.0.1", "::1"), written with a 0 byte after
//                        it when CX has room for both (else nothing is written, DL critical);
//                        for a handle that is no open connection AX 0, DL bad_handle
// Any other word: DL = TcpError::bad_call, every other register as it came. A count at ES:DI that
// reaches beyond the end of memory is cut to what lies before it.
// A timeout in DX is signed; zero or less means no waiting beyond what the host does at once.
//
// Both opens leave in AX why they failed (TcpOpenCause: 0 when the connection is open). Open by
// name reads a dotted quad (exactly four decimal numbers 0 to 255) and an IPv6 address as they
// are, and hands any other name to the resolver; it then tries every address it got, in the
// resolver's order, within the one timeout (the resolving included: a timeout of zero or less
// leaves only names that need no resolver, and an address that does not answer uses up what is
// left of the time, so the next is not tried). Text made only of digits and dots that is no
// dotted quad is never resolved: "1.2.3" is a mistyped address, not the 1.2.0.3 that the C
// library would make of it, so it is a name not found; so are the C library's other IPv4 forms
// (hexadecimal, "127.1").

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/tcp_driver_api.h"
#include "pc/machine.h"

namespace pc {

inline constexpr uint8_t tcp_driver_vector = tcp_api::default_interrupt;

// The function words, error codes, states and causes of common/tcp_driver_api.h, by the driver's
// own names.
inline constexpr uint16_t tcp_fn_info = tcp_api::fn_info;
inline constexpr uint16_t tcp_fn_poll = tcp_api::fn_poll;
inline constexpr uint16_t tcp_fn_open = tcp_api::fn_open;
inline constexpr uint16_t tcp_fn_open_by_name = tcp_api::fn_open_by_name;
inline constexpr uint16_t tcp_fn_close = tcp_api::fn_close;
inline constexpr uint16_t tcp_fn_read = tcp_api::fn_read;
inline constexpr uint16_t tcp_fn_write = tcp_api::fn_write;
inline constexpr uint16_t tcp_fn_state = tcp_api::fn_state;
inline constexpr uint16_t tcp_fn_peer_address = tcp_api::fn_peer_address;
inline constexpr size_t tcp_longest_name = tcp_api::longest_host_name;
using TcpError = tcp_api::error;
using TcpState = tcp_api::connection_state;
using TcpOpenCause = tcp_api::open_cause;

struct TcpOpenResult {
    uint16_t handle = 0;  // 0 when the open failed
    TcpError error = TcpError::none;
    TcpOpenCause cause = TcpOpenCause::none;
};

// What a resolver found for a name: numeric addresses ("::1", "127.0.0.1") in the order to try
// them, or none and the cause (name_not_found, or other for a resolver that failed otherwise).
struct TcpResolution {
    std::vector<std::string> addresses;
    TcpOpenCause cause = TcpOpenCause::none;
};
// Turns a name into addresses. It runs on a thread of its own, so that the open's timeout bounds
// a resolver that takes long (and Ctrl+C can end the run meanwhile), and may outlive the open that
// gave up on it: it must not refer to anything that can end before it does.
using TcpResolver = std::function<TcpResolution(const std::string& name)>;
// The host's resolver: getaddrinfo for streams of any family, each address written out numerically.
TcpResolution resolve_with_host(const std::string& name);

struct TcpReadResult {
    uint16_t count = 0;
    TcpError error = TcpError::none;
};

struct TcpStateResult {
    TcpState state = TcpState::gone;
    TcpError error = TcpError::none;
};

class TcpDriver {
public:
    static constexpr size_t max_connections = 8;
    static_assert(max_connections <= Machine::max_watched_fds,
                  "the machine's idle sleep can watch every open connection");

    // The machine must outlive the driver: the driver watches its connections' descriptors on it.
    explicit TcpDriver(Machine& machine) : machine_(machine) {}
    // Closes every connection and empties the vector the driver was installed on.
    ~TcpDriver();
    TcpDriver(const TcpDriver&) = delete;
    TcpDriver& operator=(const TcpDriver&) = delete;

    // Puts the register-level handler on `vector` of the machine.
    void install(uint8_t vector = tcp_driver_vector);

    // The handler: decodes the registers, calls one of the functions below, stores its results.
    void handle(register_block& regs);

    // --- the functions, as typed calls --------------------------------------------------------
    // Connects to address:port (address bytes in network order), waiting at most timeout_ticks of
    // real time for the connection to be made.
    TcpOpenResult open(std::array<uint8_t, 4> address, uint16_t port, int16_t timeout_ticks);
    // Connects to the named host:port (see the contract above for what is resolved), trying each
    // address in turn, all within timeout_ticks of real time.
    TcpOpenResult open_by_name(const std::string& name, uint16_t port, int16_t timeout_ticks);
    TcpError close(uint16_t handle);
    // Takes what has arrived, at most into.size() bytes, without waiting. From a read that finds
    // nothing until one that brings bytes, the machine's idle sleep watches the connection.
    TcpReadResult read(uint16_t handle, std::span<uint8_t> into);
    // Sends every byte, waiting for room at most timeout_ticks of real time in all.
    TcpError write(uint16_t handle, std::span<const uint8_t> bytes, int16_t timeout_ticks);
    TcpStateResult state(uint16_t handle);
    // The numeric address the connection reached; empty for a handle that is no open connection.
    std::string peer_address(uint16_t handle);

    // The resolver open by name asks (resolve_with_host unless told); an empty one restores it.
    void set_resolver(TcpResolver resolver);

    size_t open_connections() const;

private:
    // What one receive from the host may take: a whole update's worth of the program's
    // 4096-byte reads for one system call, where a call for each would cost more than the
    // drawing of their pixels.
    static constexpr size_t inbox_size = 64 * 1024;

    struct Connection {
        int fd = -1;               // -1: the slot is free
        bool peer_closed = false;  // end of stream read: every byte the peer sent has been taken
        bool failed = false;       // reset or a socket error: the connection carries nothing more
        // Bytes received from the host and not yet read by the program, [inbox_start, inbox_end)
        // of inbox (inbox_size bytes, taken at the open). Refilled only when empty, so an end of
        // stream is seen only once every byte before it has been read.
        std::vector<uint8_t> inbox;
        size_t inbox_start = 0;
        size_t inbox_end = 0;
        std::string peer;  // the numeric address connected to
        bool inbox_empty() const { return inbox_start == inbox_end; }
    };

    // Connects to each of the numeric addresses in turn until one answers or the deadline passes,
    // and takes a free slot for it.
    TcpOpenResult connect_first(const std::vector<std::string>& addresses, uint16_t port,
                                std::chrono::steady_clock::time_point deadline);
    // The resolver's answer, or timed_out when it has none by the deadline.
    TcpResolution resolve_until(const std::string& name,
                                std::chrono::steady_clock::time_point deadline);
    // The `wanted` bytes at ES:DI, or as many as lie before the end of memory: the one bounds
    // check of every call that points into memory.
    std::span<uint8_t> es_di_area(const register_block& regs, size_t wanted);
    // Open by name and the peer-address call, from and into their registers.
    TcpOpenResult open_name_at_es_di(const register_block& regs);
    void answer_peer_address(register_block& regs);
    Connection* free_slot();
    Connection* find(uint16_t handle);
    // The connection will bring nothing more: the idle sleep stops watching it.
    void retire(Connection& connection, bool failed);
    void release(Connection& connection);

    Machine& machine_;  // not owned
    std::array<Connection, max_connections> connections_{};
    TcpResolver resolver_ = resolve_with_host;
    int installed_vector_ = -1;
};

}  // namespace pc
