#pragma once
// Every call the client makes into the resident TCP driver, the timed receive, and the reading of
// dotted-decimal addresses. The driver is reached by a software interrupt through call_interrupt,
// with one pair of register blocks that keeps its values from call to call.

#include <cstdint>

#include "common/register_block.h"
#include "common/tcp_driver_api.h"
#include "platform/platform.h"

namespace transport {

// The driver's function words, error codes (DL), open causes (AX) and connection states (DH), as
// common/tcp_driver_api.h defines them, in the numbers the registers carry.
using tcp_api::fn_close;
using tcp_api::fn_info;
using tcp_api::fn_open;
using tcp_api::fn_open_by_name;
using tcp_api::fn_peer_address;
using tcp_api::fn_poll;
using tcp_api::fn_read;
using tcp_api::fn_state;
using tcp_api::fn_write;

constexpr uint8_t code_of(tcp_api::error error) { return static_cast<uint8_t>(error); }
inline constexpr uint8_t err_badcall = code_of(tcp_api::error::bad_call);
inline constexpr uint8_t err_critical = code_of(tcp_api::error::critical);
inline constexpr uint8_t err_nohandles = code_of(tcp_api::error::no_handles);
inline constexpr uint8_t err_badhandle = code_of(tcp_api::error::bad_handle);
inline constexpr uint8_t err_timeout = code_of(tcp_api::error::timeout);
inline constexpr uint8_t err_badsession = code_of(tcp_api::error::bad_session);

constexpr uint16_t code_of(tcp_api::open_cause cause) { return static_cast<uint16_t>(cause); }
inline constexpr uint16_t cause_none = code_of(tcp_api::open_cause::none);
inline constexpr uint16_t cause_refused = code_of(tcp_api::open_cause::refused);
inline constexpr uint16_t cause_host_unreachable = code_of(tcp_api::open_cause::host_unreachable);
inline constexpr uint16_t cause_no_route = code_of(tcp_api::open_cause::no_route);
inline constexpr uint16_t cause_name_not_found = code_of(tcp_api::open_cause::name_not_found);
inline constexpr uint16_t cause_no_answer = code_of(tcp_api::open_cause::timed_out);
inline constexpr uint16_t cause_other = code_of(tcp_api::open_cause::other);

// The longest host name open by name takes (it goes to the driver followed by a 0 byte).
inline constexpr size_t longest_host_name = tcp_api::longest_host_name;

// Connection states the client acts on.
inline constexpr int state_connected = static_cast<int>(tcp_api::connection_state::connected);
inline constexpr int state_peer_closed = static_cast<int>(tcp_api::connection_state::peer_closed);
inline constexpr int state_gone = static_cast<int>(tcp_api::connection_state::gone);

inline constexpr uint16_t default_driver_interrupt = tcp_api::default_interrupt;
inline constexpr uint16_t area_size = 4096;

struct driver_state {
    uint16_t driver_interrupt = 0;       // 0 until drv_info succeeds
    int16_t driver_timeout_ticks = 0;    // handed in DX to open, read and write
    register_block input{};              // keeps its values from call to call
    register_block output{};
    uint16_t read_area = 0;              // offsets of the two areas in the data segment, 0 until
    uint16_t write_area = 0;             // first used
    uint16_t open_cause = 0;             // why the last open failed; cause_none after one that opened
};
// The program's link to the driver: which interrupt it answered on, the register blocks and the
// two areas in the machine's memory. It belongs to one run of the program on one machine, so a run
// holds a driver_binding for its length: the link starts with no driver found and no areas, and is
// let go of again at the end, whatever an earlier run (a test, a fuzz input) left in it.
inline driver_state driver;
class driver_binding {
public:
    driver_binding() { driver = {}; }
    ~driver_binding() { driver = {}; }
    driver_binding(const driver_binding&) = delete;
    driver_binding& operator=(const driver_binding&) = delete;
};

// seconds x 18.2 with the fraction dropped, held to the signed 16-bit range.
void set_driver_timeout(int16_t seconds);
// Asks the driver at that interrupt (0 stands for 0x61) whether it is there: 1 when it answered
// (driver_interrupt then holds the number), 0 when not (nothing else changes).
int16_t drv_info(int16_t interrupt_number);
void drv_poll();
// Opens the connection and returns the driver's handle. Text that gives no address is handed on as
// 0.0.0.0, which the driver refuses, so the open fails like any refused one.
uint16_t tcp_open(const byte_string& address, int16_t port);
// Opens the connection to a host given by name or numeric address (IPv6 included), which the
// driver resolves, and returns the handle. The name goes to the driver through the write area
// (free between writes) with a 0 byte after it; a longer name than longest_host_name, or one
// holding a 0 byte, cannot be found and is not handed on.
uint16_t tcp_open_by_name(const byte_string& name, int16_t port);
// After either open: a handle of 0 means the open failed, and driver.open_cause says why
// (cause_other for an answer that names no cause the client knows).
void tcp_close(uint16_t handle);
// The numeric address the connection reached ("127.0.0.1", "::1"), through the read area; empty
// when the driver cannot tell.
byte_string tcp_peer_address(uint16_t handle);
// The bytes the driver put into the read area: as many as it counts in AX, and the whole area for
// a count above 4096 (32768 to 65535 included).
byte_string tcp_read(uint16_t handle);
// Copies the data (at most 4096 bytes; more is cut) to the write area and hands it to the driver.
void tcp_write(uint16_t handle, const byte_string& data);
// The connection state, DH of the answer (DL, the error code, is not looked at).
int tcp_state(uint16_t handle);
// Time passing on the PC's clock (18.2 ticks a second), from when it was made. The clock goes back
// to 0 at midnight; a wait then counts again from there, so it ends at most its seconds after
// midnight instead of never.
class wait_timer {
public:
    wait_timer();
    // Whether more than `seconds` have passed (looked at once per read, as the waits do).
    bool passed(int16_t seconds);

private:
    float start_;
};

// Reads on the connection until at least minimum_length bytes have come (checked after each read
// that delivered something) or more than `seconds` have passed; returns what it gathered.
byte_string receive_for(uint16_t handle, int16_t seconds, int32_t minimum_length);
// Four address bytes, or empty when the text has fewer than three dots or a part that does not
// come out from 0 to 255 (each part read as a decimal number and rounded, half to even).
byte_string parse_dotted_address(const byte_string& text);
// Whether the text is exactly four decimal numbers from 0 to 255 with a dot between each two and
// nothing else (no blanks, signs or fractions): the addresses tcp_open is for.
bool is_dotted_quad(const byte_string& text);

}  // namespace transport
