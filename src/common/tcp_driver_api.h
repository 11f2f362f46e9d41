#pragma once
// The resident TCP driver's programming interface, as the program calls it and the machine's
// driver answers it: the function words in AX (function in the high byte, sub-function in the
// low byte), the error codes left in DL, the connection states left in DH and why an open failed
// (AX). Written once, as a driver's interface header is; the register contract of each function
// is the driver's (pc/drivers/tcp_driver.h).

#include <cstddef>
#include <cstdint>

namespace tcp_api {

inline constexpr uint8_t default_interrupt = 0x61;

inline constexpr uint16_t fn_info = 0x00FF;
inline constexpr uint16_t fn_poll = 0x0200;
inline constexpr uint16_t fn_open = 0x1000;
inline constexpr uint16_t fn_open_by_name = 0x1002;
inline constexpr uint16_t fn_close = 0x1101;
inline constexpr uint16_t fn_read = 0x1201;
inline constexpr uint16_t fn_write = 0x1304;
inline constexpr uint16_t fn_state = 0x1400;
inline constexpr uint16_t fn_peer_address = 0x1500;

// The longest name open by name reads, without its 0 byte.
inline constexpr size_t longest_host_name = 255;

// Error codes left in DL.
enum class error : uint8_t {
    none = 0,
    bad_call = 1,     // unknown function word
    critical = 2,     // refused, reset, unreachable, bad address or name, any host socket error
    no_handles = 3,   // every connection slot is in use
    bad_handle = 4,   // no open connection has this handle
    timeout = 5,      // the connect or the write did not finish within DX ticks
    bad_session = 6,  // not used by this driver
};

// Connection states left in DH by the state call.
enum class connection_state : uint8_t {
    gone = 0,         // reset, failed, closed, or never opened
    connected = 4,    // may still bring data, or has unread data waiting
    peer_closed = 7,  // the peer closed and every byte it sent has been read
};

// Why an open failed, left in AX by both opens.
enum class open_cause : uint16_t {
    none = 0,              // the connection is open
    refused = 1,           // the host answered that nothing listens on the port
    host_unreachable = 2,  // the host did not answer on its network (EHOSTUNREACH, EHOSTDOWN)
    no_route = 3,          // no route to the host's network (ENETUNREACH, ENETDOWN)
    name_not_found = 4,    // the resolver gave no address for the name, or it is no name at all
    timed_out = 5,         // no answer within the timeout (DL is error::timeout then)
    other = 6,             // no free handle, address 0.0.0.0 or port 0, any other socket error
};

}  // namespace tcp_api
