/*
 * Plays the network driver behind a software interrupt of the emulated machine, so a test can
 * script what the driver answers and afterwards see what it was asked. Test code queues
 * deliveries, states and results. Each interrupt then enters answer(), which picks the reply by
 * the function word in AX, changes the registers in place and records them as they were before and
 * after. Reads, opens and state calls share the delivery queue: a close queued there stays at the
 * front, ending reads and reporting state 7, until the next open removes it.
 */
#include "support/scripted_driver.h"

#include <algorithm>
#include <iterator>

#include "transport/transport.h"

namespace test_support {

ScriptedDriver::ScriptedDriver(pc::Machine& machine, uint8_t vector)
    : machine_(machine), vector_(vector) {
    // The handler captures this object's address, so the destructor has to clear the vector;
    // otherwise a later interrupt would call into a destroyed driver.
    machine_.set_vector(vector_, [this](pc::Machine& m, register_block& r) { answer(m, r); });
}

ScriptedDriver::~ScriptedDriver() { machine_.set_vector(vector_, {}); }

void ScriptedDriver::deliver(const byte_string& bytes) { deliveries_.push_back({bytes, {}}); }

// Each empty delivery uses up one read, which returns AX 0 before later bytes are reached.
void ScriptedDriver::deliver_nothing(int reads) {
    for (int i = 0; i < reads; ++i) deliver({});
}

// Ten bytes with a chunk of 4 become deliveries of 4, 4 and 2. The chunk must be above 0, as the
// loop advances by it.
void ScriptedDriver::deliver_in_chunks(const byte_string& bytes, size_t chunk) {
    for (size_t at = 0; at < bytes.size(); at += chunk) deliver(bytes.substr(at, chunk));
}

// The given AX replaces the byte count in the answer to the first read of this delivery only.
void ScriptedDriver::deliver_raw(uint16_t ax, const byte_string& bytes) {
    deliveries_.push_back({bytes, ax});
}

void ScriptedDriver::deliver_close() { deliveries_.push_back({{}, std::nullopt, true}); }

void ScriptedDriver::queue_states(std::initializer_list<int> states) {
    states_.insert(states_.end(), states.begin(), states.end());
}

std::vector<DriverCall> ScriptedDriver::calls_of(uint16_t function_word) const {
    std::vector<DriverCall> found;
    // Matches the registers on entry, because the answer usually overwrites AX.
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
                 [&](const DriverCall& c) { return c.in.ax == function_word; });
    return found;
}

size_t ScriptedDriver::count_of(uint16_t function_word) const {
    auto is_it = [&](const DriverCall& c) { return c.in.ax == function_word; };
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), is_it));
}

byte_string ScriptedDriver::written() const {
    byte_string all;
    for (const auto& w : writes_) all += w;
    return all;
}

// Forgets only what was recorded; queued deliveries, states and the count of opens stay.
void ScriptedDriver::clear_records() {
    calls_.clear();
    writes_.clear();
    names_opened_.clear();
}

void ScriptedDriver::reset_script() {
    deliveries_.clear();
    states_.clear();
    steady_state_ = 4;
    drained_state_.reset();
    when_empty_ = {};
    after_read_ = {};
    after_write_ = {};
    present_ = true;
    open_handle_ = default_handle;
    open_cause_ = 0;
    peer_address_.reset();
    last_opened_.clear();
    error_code_ = 0;
    recording_ = true;
    opens_ = 0;
    clear_records();
}

std::string ScriptedDriver::address_of(const register_block& in) {
    return std::to_string(in.di & 0xFF) + "." + std::to_string(in.di >> 8) + "." +
           std::to_string(in.si & 0xFF) + "." + std::to_string(in.si >> 8);
}

// Queued states win, one used up per call, even over a pending close; the drained state applies
// only once no delivery is left.
int ScriptedDriver::next_state() {
    if (!states_.empty()) {
        const int state = states_.front();
        states_.pop_front();
        return state;
    }
    if (at_close()) return 7;
    if (drained_state_ && deliveries_.empty()) return *drained_state_;
    return steady_state_;
}

void ScriptedDriver::answer(pc::Machine& machine, register_block& r) {
    // Copied before the switch, since the cases overwrite the registers.
    DriverCall call{r, {}};
    // Every answer carries the error code in DL; DH is the state for the state call and 0 else.
    auto set_dl = [&] { r.dx = error_code_; };
    switch (r.ax) {
        case transport::fn_info:  // information: AX 0 says the driver is there
            if (present_) r.ax = 0;
            break;
        case transport::fn_poll:  // service poll
            set_dl();
            break;
        case transport::fn_open:  // open: the new handle in BX, the cause in AX
            if (at_close()) deliveries_.pop_front();  // a new connection after the closed one
            ++opens_;
            last_opened_ = address_of(r);
            r.bx = open_handle_;
            r.ax = open_cause_;
            set_dl();
            ++activity_;
            break;
        case transport::fn_open_by_name: {  // the name at ES:DI, up to its 0 byte
            if (at_close()) deliveries_.pop_front();
            ++opens_;
            const uint8_t* name = machine.memory_at(r.es, r.di, 256);
            last_opened_.assign(reinterpret_cast<const char*>(name),
                                std::find(name, name + 256, uint8_t{0}) - name);
            names_opened_.push_back(last_opened_);
            r.bx = open_handle_;
            r.ax = open_cause_;
            set_dl();
            ++activity_;
            break;
        }
        case transport::fn_peer_address:
            answer_peer_address(machine, r);
            break;
        case transport::fn_close:
            set_dl();
            ++activity_;
            break;
        case transport::fn_read:
            answer_read(machine, r);
            set_dl();
            break;
        case transport::fn_write:
            answer_write(machine, r);
            set_dl();
            break;
        case transport::fn_state:  // state in DH
            // State 4 with error code 0 gives DX 0x0400.
            r.dx = static_cast<uint16_t>(next_state() << 8 | error_code_);
            break;
        default:  // as a real driver: unknown functions are refused
            r.dx = transport::err_badcall;
            break;
    }
    call.out = r;
    // Recorded last, so a read or write callback does not yet find the current call here.
    if (recording_) calls_.push_back(call);
}

void ScriptedDriver::answer_read(pc::Machine& machine, register_block& r) {
    if (deliveries_.empty() || at_close()) {
        // Bytes queued by this callback arrive with the next read; this one still returns 0.
        if (when_empty_) when_empty_();
        r.ax = 0;
        return;
    }
    Delivery& next = deliveries_.front();
    const size_t count = std::min<size_t>(next.bytes.size(), r.cx);
    if (count > 0) {
        std::copy_n(next.bytes.data(), count, machine.memory_at(r.es, r.di, count));
        ++activity_;
    }
    r.ax = next.raw_ax ? *next.raw_ax : static_cast<uint16_t>(count);
    if (count < next.bytes.size()) {
        next.bytes.erase(0, count);  // the rest comes with the next read
        next.raw_ax.reset();
    } else {
        deliveries_.pop_front();
    }
    // Runs after the queue is updated, so the callback can queue more deliveries.
    if (count > 0 && after_read_) after_read_(count);
}

void ScriptedDriver::answer_peer_address(pc::Machine& machine, register_block& r) {
    const std::string text = peer_address_.value_or(last_opened_);
    r.ax = static_cast<uint16_t>(text.size());
    if (text.size() + 1 > r.cx) {
        r.dx = transport::err_critical;
        return;
    }
    uint8_t* into = machine.memory_at(r.es, r.di, text.size() + 1);
    std::copy(text.begin(), text.end(), into);
    into[text.size()] = 0;
    r.dx = error_code_;
}

void ScriptedDriver::answer_write(pc::Machine& machine, register_block& r) {
    const uint8_t* bytes = machine.memory_at(r.es, r.di, r.cx);
    if (recording_) writes_.emplace_back(reinterpret_cast<const char*>(bytes), r.cx);
    r.ax = r.cx;
    ++activity_;
    if (after_write_) after_write_();
}

}  // namespace test_support
