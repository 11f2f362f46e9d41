#include "pc/machine.h"

#include <poll.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <csignal>
#include <cstring>

#include "pc/keyboard_service.h"

namespace pc {

namespace {

using steady = std::chrono::steady_clock;

constexpr auto present_interval = std::chrono::microseconds(16'667);  // about 60 a second

// Set by the signal handler, read by the one machine thread.
std::atomic<int> pending_signal{0};
// A pipe the handler writes to, so that an idle wait wakes at once.
int signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int number) {
    pending_signal.store(number);
    if (signal_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
    }
}

}  // namespace

Machine::Machine() : memory_(memory_size, 0) {
    text_.on_bell = [this] { beep(); };
    screen_generation_seen_ = text_.generation() + vga_.generation();
    install_keyboard_service(*this);
    refresh_shift_flags();
}

Machine::~Machine() = default;

uint8_t* Machine::memory_at(uint16_t segment, uint16_t offset, [[maybe_unused]] size_t length) {
    const size_t start = linear(segment, offset);
    assert(start + length <= memory_.size());
    return memory_.data() + start;
}

const uint8_t* Machine::memory_at(uint16_t segment, uint16_t offset,
                                 [[maybe_unused]] size_t length) const {
    const size_t start = linear(segment, offset);
    assert(start + length <= memory_.size());
    return memory_.data() + start;
}

uint16_t Machine::allocate(uint16_t bytes) {
    // Keep allocations paragraph-aligned, and inside the one 64 KiB program segment.
    const uint32_t offset = next_allocation_;
    const uint32_t end = (offset + bytes + 15u) & ~15u;
    assert(end <= 0x10000u && "program segment is full");
    next_allocation_ = end;
    return static_cast<uint16_t>(offset);
}

void Machine::set_vector(uint8_t number, InterruptHandler handler) {
    vectors_[number] = std::move(handler);
}

void Machine::call_interrupt(uint8_t number, const register_block& in, register_block& out) {
    if (!after_end_) service();
    register_block regs = in;
    if (regs.ds == own_data_segment) regs.ds = program_segment;
    if (regs.es == own_data_segment) regs.es = program_segment;
    if (vectors_[number]) vectors_[number](*this, regs);
    out = regs;
}

void Machine::offer_clipboard(std::string_view utf8) {
    if (frontend_) frontend_->offer_clipboard(utf8);
}

void Machine::tell_user(std::string_view line) {
    if (frontend_) frontend_->tell_user(line);
}

std::optional<std::string> Machine::read_clipboard() {
    return frontend_ ? frontend_->read_clipboard() : std::nullopt;
}

void Machine::beep() {
    ++beeps_;
    if (frontend_) frontend_->beep();
}

std::optional<KeyCode> Machine::read_key() {
    if (after_end_) return std::nullopt;
    service();
    if (const std::optional<TypedKey> key = keyboard_.pop_typed()) {
        note_activity();
        taken_key_modifiers_ = key->modifiers;
        refresh_shift_flags();
        return key->code;
    }
    taken_key_modifiers_.reset();
    refresh_shift_flags();
    idle_if_quiet();
    return std::nullopt;
}

void Machine::set_modifier_keys(ModifierKeys held) {
    live_modifiers_ = held;
    refresh_shift_flags();
}

bool Machine::button_change_uncounted() const {
    return std::any_of(pointer_activity_.buttons.begin(), pointer_activity_.buttons.end(),
                       [](const ButtonActivity& b) { return b.presses != 0 || b.releases != 0; });
}

ModifierKeys Machine::shown_modifier_keys() const {
    if (taken_key_modifiers_) return *taken_key_modifiers_;
    if (button_change_modifiers_) return *button_change_modifiers_;
    return live_modifiers_;
}

void Machine::refresh_shift_flags() { write_shift_flags(*this, shown_modifier_keys()); }

void Machine::shift_flags_read() {
    if (!button_change_modifiers_ || button_change_uncounted()) return;
    button_change_modifiers_.reset();
    refresh_shift_flags();
}

void Machine::update_pointer(const PointerState& state) {
    if (state == pointer_) return;
    for (size_t button = 0; button < pointer_activity_.buttons.size(); ++button) {
        const uint8_t bit = static_cast<uint8_t>(1u << button);
        const bool was_down = (pointer_.buttons & bit) != 0;
        const bool down = (state.buttons & bit) != 0;
        if (was_down == down) continue;
        button_change_modifiers_ = live_modifiers_;
        ButtonActivity& activity = pointer_activity_.buttons[button];
        // A driver's counters are 16 bits and stop at the top rather than wrap to no click.
        if (down) {
            if (activity.presses < UINT16_MAX) ++activity.presses;
            activity.press_x = state.x;
            activity.press_y = state.y;
        } else {
            if (activity.releases < UINT16_MAX) ++activity.releases;
            activity.release_x = state.x;
            activity.release_y = state.y;
        }
    }
    pointer_ = state;
    ++pointer_changes_;
}

void Machine::turn_wheel(int notches) {
    if (notches == 0) return;
    pointer_activity_.wheel_notches = std::clamp(pointer_activity_.wheel_notches + notches, -32768, 32767);
    ++pointer_changes_;
}

void Machine::request_end(int exit_status) {
    if (!end_status_) end_status_ = exit_status;
}

void Machine::check_end() {
    if (const int signal_number = pending_signal.load(); signal_number != 0) {
        request_end(exit_signal_base + signal_number);
    }
    if (end_status_) throw end_of_run{*end_status_, false, end_at_input_end_};
}

void Machine::take_events_now() {
    if (!frontend_) return;
    const size_t keys_before = keyboard_.size();
    const PointerState pointer_before = pointer_;
    const uint64_t pointer_changes_before = pointer_changes_;
    const ModifierKeys modifiers_before = live_modifiers_;
    frontend_->take_events(*this);
    if (keyboard_.size() != keys_before || !(pointer_ == pointer_before) ||
        pointer_changes_ != pointer_changes_before || live_modifiers_ != modifiers_before) {
        note_activity();
    }
}

void Machine::service() {
    if (frontend_) {
        const auto now = steady::now();
        if (now - last_events_ >= events_interval_) {
            last_events_ = now;
            take_events_now();
        }
        if (now - last_present_ >= present_interval) {
            last_present_ = now;
            frontend_->present(*this);
        }
    }
    check_end();
}

void Machine::watch_fd(int fd) {
    if (fd >= 0 && std::find(watched_fds_.begin(), watched_fds_.end(), fd) == watched_fds_.end()) {
        assert(watched_fds_.size() < max_watched_fds && "more descriptors than the idle wait holds");
        watched_fds_.push_back(fd);
    }
}

void Machine::unwatch_fd(int fd) {
    std::erase(watched_fds_, fd);
}

bool Machine::drawn_since_last_look() {
    const uint64_t screen_generation = text_.generation() + vga_.generation();
    if (screen_generation == screen_generation_seen_) return false;
    screen_generation_seen_ = screen_generation;
    note_activity();
    return true;
}

void Machine::note_empty_read() {
    if (drawn_since_last_look()) return;
    // A key the frontend has just handed over (it may have ended the last wait) waits for the
    // program, which takes it next: waiting for the server's bytes first would hold it back. Only
    // the first empty read after it: a program that reads on without taking it (the rest of an
    // update still to come) waits as before rather than spin.
    if (!keyboard_.empty() && keyboard_.pushed() != keys_seen_by_read_) {
        keys_seen_by_read_ = keyboard_.pushed();
        return;
    }
    // A socket known to be readable is about to be read: the quiet rule decides then.
    if (!socket_ready_ && steady::now() - last_activity_ < quiet_time) {
        wait_for_events(read_wait, true);
        return;
    }
    idle_if_quiet();
}

void Machine::idle_if_quiet() {
    if (drawn_since_last_look()) return;
    const auto now = steady::now();
    if (now - last_activity_ < quiet_time) return;
    bool watch_sockets = true;
    if (socket_ready_) {
        if (now - socket_ready_since_ < quiet_time) return;
        watch_sockets = false;
    }
    wait_for_events(idle_wait, watch_sockets);
}

bool Machine::wait_for_events(std::chrono::milliseconds timeout, bool watch_sockets) {
    // The frontend's events and the signal pipe, then the watched sockets.
    pollfd fds[2 + max_watched_fds];
    nfds_t count = 0;
    const int frontend_fd = frontend_ ? frontend_->event_fd() : -1;
    if (frontend_fd >= 0) fds[count++] = {frontend_fd, POLLIN, 0};
    if (signal_pipe[0] >= 0) fds[count++] = {signal_pipe[0], POLLIN, 0};
    const nfds_t first_socket = count;
    if (watch_sockets) {
        for (int fd : watched_fds_) fds[count++] = {fd, POLLIN, 0};
    }
    ++idle_waits_;
    const bool ready = ::poll(fds, count, static_cast<int>(timeout.count())) > 0;
    if (ready) {
        const auto now = steady::now();
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (i >= first_socket) {
                socket_ready_ = true;
                socket_ready_since_ = now;
            } else {
                if (fds[i].fd == signal_pipe[0]) {
                    char drain[16];
                    while (::read(signal_pipe[0], drain, sizeof drain) > 0) {
                    }
                }
                // Input is waiting: take it now rather than at the next events tick.
                last_events_ = {};
                note_activity();
            }
        }
    }
    // Keep the screen up to date while the program waits.
    if (frontend_ && steady::now() - last_present_ >= present_interval) {
        last_present_ = steady::now();
        frontend_->present(*this);
    }
    return ready;
}

bool Machine::signal_arrived() { return pending_signal.load() != 0; }

void Machine::install_signal_handlers() {
    if (signal_pipe[0] < 0) {
        if (::pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            signal_pipe[0] = signal_pipe[1] = -1;
        }
    }
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
}

}  // namespace pc
