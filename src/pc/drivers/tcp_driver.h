#pragma once
// The resident TCP driver: IPv4 connections on the host's own non-blocking sockets, reached by a
// software interrupt (0x61 unless told otherwise) with the function word in AX, as a DOS program
// reaches its packet driver's TCP stack.
//
// Register contract, per function word (every call sets DL: 0 on success, else an error code):
//   0x00FF info   -> AX = 0 (present)
//   0x0200 poll   -> nothing else
//   0x1000 open   CX remote port, DI = address bytes 1 + 256 x 2, SI = bytes 3 + 256 x 4,
//                 DX timeout in ticks -> BX handle (0 when the open failed)
//   0x1101 close  BX handle
//   0x1201 read   BX handle, CX most bytes, ES:DI buffer -> AX count; takes what has come (an
//                 empty read may wait a little for the socket or input: Machine::note_empty_read)
//   0x1304 write  BX handle, CX count, ES:DI bytes; sends all of them or fails, DX timeout in ticks
//   0x1400 state  BX handle -> DH state (4 connected, 7 peer closed and all read, 0 gone)
// Any other word: DL = TcpError::bad_call, every other register as it came.
// A timeout in DX is signed; zero or less means no waiting beyond what the host does at once.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pc/machine.h"

namespace pc {

inline constexpr uint8_t tcp_driver_vector = 0x61;

// Function words (function in the high byte, sub-function in the low byte).
inline constexpr uint16_t tcp_fn_info = 0x00FF;
inline constexpr uint16_t tcp_fn_poll = 0x0200;
inline constexpr uint16_t tcp_fn_open = 0x1000;
inline constexpr uint16_t tcp_fn_close = 0x1101;
inline constexpr uint16_t tcp_fn_read = 0x1201;
inline constexpr uint16_t tcp_fn_write = 0x1304;
inline constexpr uint16_t tcp_fn_state = 0x1400;

// Error codes left in DL.
enum class TcpError : uint8_t {
    none = 0,
    bad_call = 1,     // unknown function word
    critical = 2,     // refused, reset, unreachable, bad address, any host socket error
    no_handles = 3,   // every connection slot is in use
    bad_handle = 4,   // no open connection has this handle
    timeout = 5,      // the connect or the write did not finish within DX ticks
    bad_session = 6,  // not used by this driver
};

// Connection states left in DH by the state call.
enum class TcpState : uint8_t {
    gone = 0,         // reset, failed, closed, or never opened
    connected = 4,    // may still bring data, or has unread data waiting
    peer_closed = 7,  // the peer closed and every byte it sent has been read
};

struct TcpOpenResult {
    uint16_t handle = 0;  // 0 when the open failed
    TcpError error = TcpError::none;
};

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
                  "the machine's idle wait watches every open connection");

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
    TcpError close(uint16_t handle);
    // Takes what has arrived, at most into.size() bytes, without waiting. An empty read lets the
    // machine idle when the program has been quiet; a read that brought bytes tells it otherwise.
    TcpReadResult read(uint16_t handle, std::span<uint8_t> into);
    // Sends every byte, waiting for room at most timeout_ticks of real time in all.
    TcpError write(uint16_t handle, std::span<const uint8_t> bytes, int16_t timeout_ticks);
    TcpStateResult state(uint16_t handle);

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
        bool inbox_empty() const { return inbox_start == inbox_end; }
    };

    Connection* find(uint16_t handle);
    // The connection will bring nothing more: the idle wait stops watching it.
    void retire(Connection& connection, bool failed);
    void release(Connection& connection);

    Machine& machine_;  // not owned
    std::array<Connection, max_connections> connections_{};
    int installed_vector_ = -1;
};

}  // namespace pc
