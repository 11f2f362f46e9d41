#pragma once
// A resident TCP driver that plays a script instead of a network: each read call takes the next
// queued delivery, state calls answer scripted connection states, and every call is recorded
// (registers in and out, and the bytes of each write) so tests can say exactly what the client
// handed the driver.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/register_block.h"
#include "pc/machine.h"

namespace test_support {

using byte_string = std::string;

// One driver call: the registers as the machine loaded them (DS/ES resolved) and as answered.
struct DriverCall {
    register_block in;
    register_block out;
};

class ScriptedDriver {
public:
    static constexpr uint16_t default_handle = 0x0101;

    // Installs itself on the machine's vector (0x61 unless told otherwise) and removes itself when
    // destroyed, so the machine must outlive it.
    explicit ScriptedDriver(pc::Machine& machine, uint8_t vector = 0x61);
    ~ScriptedDriver();
    ScriptedDriver(const ScriptedDriver&) = delete;
    ScriptedDriver& operator=(const ScriptedDriver&) = delete;

    // --- reads --------------------------------------------------------------------------------
    // Queues what one read call brings; an empty string is a read that brings nothing. A delivery
    // longer than the read's CX brings CX bytes and leaves the rest at the front of the queue.
    // Once the queue is empty every read brings nothing.
    void deliver(const byte_string& bytes);
    // `reads` reads that bring nothing.
    void deliver_nothing(int reads = 1);
    // Queues `bytes` cut into reads of at most `chunk` bytes each.
    void deliver_in_chunks(const byte_string& bytes, size_t chunk = 4096);
    // A read that copies `bytes` to ES:DI but answers AX = `ax` whatever their number, for counts
    // the client must not trust (above 4096, or 32768 to 65535).
    void deliver_raw(uint16_t ax, const byte_string& bytes = {});
    // The peer closes the connection here: once the reads have reached this point they bring
    // nothing and the state is 7, until the client opens a new connection, whose deliveries are
    // the ones queued after this (a server that is dialled again).
    void deliver_close();
    size_t pending_deliveries() const { return deliveries_.size(); }
    // Runs `action` on every read call that finds no delivery queued, or stands at a close, before
    // the read answers, so a harness can act where the client would otherwise wait for ever once
    // the script is used up or the peer has gone (a key for the security wait, say). An empty
    // function removes it.
    void set_when_empty(std::function<void()> action) { when_empty_ = std::move(action); }
    // Runs `action` after every read call that brought bytes, with their count, once they are in
    // the client's buffer and before the client goes on: a harness can type keys the moment some
    // bytes have come. An empty function removes it.
    void set_after_read(std::function<void(size_t)> action) { after_read_ = std::move(action); }
    // Runs `action` after every write call, once its bytes are recorded: a harness can end the run
    // (Machine::request_end) between one write and the next. An empty function removes it.
    void set_after_write(std::function<void()> action) { after_write_ = std::move(action); }
    bool drained() const { return deliveries_.empty(); }
    // Whether the reads have come to a close (deliver_close) that no open has passed yet.
    bool at_close() const { return !deliveries_.empty() && deliveries_.front().closes; }

    // --- connection state ---------------------------------------------------------------------
    // Each state call first takes the next queued state.
    void queue_states(std::initializer_list<int> states);
    // The state once the queue of states is used up: `when_drained` when set and every delivery
    // has been read, else `steady` (4 unless told).
    void set_state(int steady) { steady_state_ = steady; }
    void set_state_when_drained(std::optional<int> when_drained) { drained_state_ = when_drained; }

    // --- other answers ------------------------------------------------------------------------
    // Whether the information call answers AX = 0 (present) or leaves AX as given (as no driver).
    void set_present(bool present) { present_ = present; }
    // The handle both open calls return in BX (0: the open failed), and the cause they leave in AX
    // (0 unless told).
    void set_open_handle(uint16_t handle) { open_handle_ = handle; }
    void set_open_cause(uint16_t cause) { open_cause_ = cause; }
    // The text the peer-address call gives; unless told, the address of the last open (the
    // dotted bytes of an open by address, the name of an open by name).
    void set_peer_address(std::optional<std::string> text) { peer_address_ = std::move(text); }
    // The error code left in DL by every call (0 unless told).
    void set_error_code(uint8_t code) { error_code_ = code; }

    // --- what the client did ------------------------------------------------------------------
    const std::vector<DriverCall>& calls() const { return calls_; }
    // The calls whose AX was `function_word` (transport::fn_read and so on).
    std::vector<DriverCall> calls_of(uint16_t function_word) const;
    size_t count_of(uint16_t function_word) const;
    // The bytes of every write call, one entry a call.
    const std::vector<byte_string>& writes() const { return writes_; }
    // All written bytes, one write after another.
    byte_string written() const;
    // Changes whenever the client did something beyond waiting: an open, a close, a write, or a
    // read that brought bytes. Empty reads, polls and state calls leave it alone.
    uint64_t activity() const { return activity_; }
    // The open calls of either kind so far, counted even when nothing is recorded.
    size_t opens() const { return opens_; }
    // Forgets the recorded calls and writes (the script stays).
    void clear_records();
    // Whether calls and writes are recorded (they are unless told): a harness that runs a client
    // for millions of reads and never looks at them turns it off, so the record does not grow
    // without end.
    void set_recording(bool on) { recording_ = on; }
    // Back to the state it was built in: no deliveries, default answers, no records.
    void reset_script();

    // The names the open-by-name calls were given, in order.
    const std::vector<std::string>& names_opened() const { return names_opened_; }

    // "a.b.c.d" of the address an open call was given (DI and SI).
    static std::string address_of(const register_block& open_in);

private:
    void answer(pc::Machine& machine, register_block& r);
    void answer_read(pc::Machine& machine, register_block& r);
    void answer_write(pc::Machine& machine, register_block& r);
    void answer_peer_address(pc::Machine& machine, register_block& r);
    int next_state();

    struct Delivery {
        byte_string bytes;
        std::optional<uint16_t> raw_ax;
        bool closes = false;  // the end of a connection (deliver_close)
    };

    pc::Machine& machine_;  // not owned
    uint8_t vector_;
    std::deque<Delivery> deliveries_;
    std::deque<int> states_;
    int steady_state_ = 4;
    std::optional<int> drained_state_;
    std::function<void()> when_empty_;
    std::function<void(size_t)> after_read_;
    std::function<void()> after_write_;
    bool present_ = true;
    uint16_t open_handle_ = default_handle;
    uint16_t open_cause_ = 0;
    std::optional<std::string> peer_address_;
    std::string last_opened_;
    std::vector<std::string> names_opened_;
    uint8_t error_code_ = 0;
    std::vector<DriverCall> calls_;
    std::vector<byte_string> writes_;
    uint64_t activity_ = 0;
    bool recording_ = true;
    size_t opens_ = 0;
};

}  // namespace test_support
