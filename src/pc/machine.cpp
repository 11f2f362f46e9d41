/*
 * Keeps an emulated PC going from inside the program's own calls: reading a key, raising an
 * interrupt or giving up its time slice also polls the frontend, redraws the screen and looks for
 * the end of the run. Input flows from the frontend into the keyboard buffer and the pointer
 * counters, and the modifier keys shown to the program are chosen from that state. Signals reach
 * the machine through a process-wide atomic and a pipe. The end of the run travels as a thrown
 * end_of_run, so code calling into the machine has to let it unwind.
 */
#include "pc/machine.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "pc/keyboard_service.h"
#include "pc/multiplex_service.h"
#include "pc/title_text.h"

namespace pc {

namespace {

constexpr auto present_interval = std::chrono::microseconds(16'667);  // about 60 a second

// Set by the signal handler, read by the one machine thread.
std::atomic<int> pending_signal{0};
// A pipe the handler writes to, so that an idle wait wakes at once.
int signal_pipe[2] = {-1, -1};

// The number is stored before the pipe is written, so a sleeper woken by the byte already finds
// it. A failed write on a full pipe can be ignored, since the bytes already there wake the sleeper
// just as well.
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
    // The untouched screen counts as shown, so sleep_limit does not cut the first idle sleeps
    // short for it.
    presented_generation_ = screen_generation();
    install_keyboard_service(*this);
    install_multiplex_service(*this);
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
    // Rounds the end up to a multiple of 16: 5 bytes at 0x100 end at 0x110, where the next block
    // starts. The 32-bit sum lets an exactly full segment come out as 0x10000 instead of wrapping
    // to 0.
    const uint32_t end = (offset + bytes + 15u) & ~15u;
    assert(end <= 0x10000u && "program segment is full");
    next_allocation_ = end;
    return static_cast<uint16_t>(offset);
}

void Machine::set_vector(uint8_t number, InterruptHandler handler) {
    vectors_[number] = std::move(handler);
}

// The handler works on a copy, so `in` and `out` may be the same block. service may throw before
// the handler runs, in which case `out` is untouched. A number with no handler returns the
// registers as passed, apart from the replaced segments.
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

void Machine::set_title(std::string_view utf8) {
    title_ = safe_title(utf8);
    if (frontend_) frontend_->show_title(title_);
}

bool Machine::toggle_full_screen() { return frontend_ != nullptr && frontend_->toggle_full_screen(); }

void Machine::beep() {
    ++beeps_;
    if (frontend_) frontend_->beep();
}

std::optional<KeyCode> Machine::read_key() {
    if (after_end_) return std::nullopt;
    service();
    if (const std::optional<TypedKey> key = keyboard_.pop_typed()) {
        taken_key_modifiers_ = key->modifiers;
        refresh_shift_flags();
        return key->code;
    }
    // An empty buffer means the program has caught up with the typing, so the last key's modifiers
    // stop applying.
    taken_key_modifiers_.reset();
    refresh_shift_flags();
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

// A taken key outranks a button change, and that outranks the keys held now. If Shift is released
// before the program reads a shifted key, the flags still show Shift after that read, until a
// later read_key finds the buffer empty.
ModifierKeys Machine::shown_modifier_keys() const {
    if (taken_key_modifiers_) return *taken_key_modifiers_;
    if (button_change_modifiers_) return *button_change_modifiers_;
    return live_modifiers_;
}

void Machine::refresh_shift_flags() { write_shift_flags(*this, shown_modifier_keys()); }

// Keeps the modifiers of a button change until the flags are read with no press or release left in
// the counters, so a program that collects the click first and asks for the flags next still sees
// them.
void Machine::shift_flags_read() {
    if (!button_change_modifiers_ || button_change_uncounted()) return;
    button_change_modifiers_.reset();
    refresh_shift_flags();
}

// Compares the old and new button masks bit by bit: going from 0b01 to 0b10 counts a release of
// button 0 and a press of button 1 in one call. Plain movement touches no counter but still counts
// as a pointer change.
void Machine::update_pointer(const PointerState& state) {
    if (state == pointer_) return;
    for (size_t button = 0; button < pointer_activity_.buttons.size(); ++button) {
        const uint8_t bit = static_cast<uint8_t>(1u << button);
        const bool was_down = (pointer_.buttons & bit) != 0;
        const bool down = (state.buttons & bit) != 0;
        if (was_down == down) continue;
        // Takes the modifiers as last reported, so a frontend has to call set_modifier_keys before
        // the button change they belong to.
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
    // The first request wins; a later signal or request does not replace the status.
    if (!end_status_) end_status_ = exit_status;
}

void Machine::check_end() {
    if (const int signal_number = pending_signal.load(); signal_number != 0) {
        request_end(exit_signal_base + signal_number);
    }
    if (end_status_) throw end_of_run{*end_status_, false, end_at_input_end_};
}

// Finds out whether the frontend brought anything by comparing state before and after the call. A
// key dropped by a full buffer does not raise pushed(), and a paste counts only when it appears,
// so neither one waiting there keeps the program from sleeping.
void Machine::take_events_now() {
    if (!frontend_) return;
    const uint64_t keys_before = keyboard_.pushed();
    const uint64_t pointer_changes_before = pointer_changes_;
    const ModifierKeys modifiers_before = live_modifiers_;
    const bool paste_before = paste_.has_value();
    frontend_->take_events(*this);
    const bool brought = keyboard_.pushed() != keys_before || pointer_changes_ != pointer_changes_before ||
                         live_modifiers_ != modifiers_before || (paste_.has_value() && !paste_before) ||
                         end_status_.has_value();
    input_since_idle_ = input_since_idle_ || brought;
}

// Uses frontend_ unchecked, so the caller must know there is one. The time is taken before
// drawing, which makes the interval run from start to start.
void Machine::present_now() {
    last_present_ = clock_->steady_now();
    presented_generation_ = screen_generation();
    frontend_->present(*this);
}

void Machine::service() {
    if (frontend_) {
        const auto now = clock_->steady_now();
        if (now - last_events_ >= events_interval_) {
            last_events_ = now;
            take_events_now();
        }
        if (now - last_present_ >= present_interval) present_now();
    }
    // Comes last so that an end requested by the events just taken is thrown in this same step,
    // and runs without a frontend too.
    check_end();
}

void Machine::watch_fd(int fd) {
    if (fd >= 0 && std::find(watched_fds_.begin(), watched_fds_.end(), fd) == watched_fds_.end()) {
        assert(watched_fds_.size() < max_watched_fds && "more descriptors than the idle sleep holds");
        watched_fds_.push_back(fd);
    }
}

void Machine::unwatch_fd(int fd) {
    std::erase(watched_fds_, fd);
}

void Machine::release_time_slice() {
    ++idle_passes_;
    // After the end the program only says its last words; it has nothing to wait for.
    if (after_end_) return;
    // Input the frontend holds but has not handed over yet (a script's keys queued behind a full
    // buffer, events its library has already read) is taken now, unless events were taken just
    // now. What the frontend brought since the last release, by then or by now, is new to the
    // program: it gets a pass to look at it before any sleep.
    const auto now = clock_->steady_now();
    if (now - last_events_ >= events_interval_) {
        last_events_ = now;
        take_events_now();
    }
    // Reads and clears the flag in one step, so one batch of input skips one sleep and not the
    // following ones.
    if (std::exchange(input_since_idle_, false)) return;
    check_end();
    ++idle_sleeps_;
    sleep_for_events(sleep_limit(clock_->steady_now()));
    // Keep the screen up to date while the program waits.
    if (frontend_ && clock_->steady_now() - last_present_ >= present_interval) present_now();
}

std::chrono::milliseconds Machine::sleep_limit(Clock::steady_time now) const {
    if (!frontend_ || screen_generation() == presented_generation_) return idle_wait;
    // Rounded up so that the sleep does not finish just before the picture is due: 5 ms after the
    // last one, 11.667 ms remain and become 12. An overdue picture gives a negative time, clamped
    // to no sleep at all.
    const auto until_present =
        std::chrono::ceil<std::chrono::milliseconds>(last_present_ + present_interval - now);
    return std::clamp(until_present, std::chrono::milliseconds(0), idle_wait);
}

void Machine::sleep_for_events(std::chrono::milliseconds timeout) {
    // The frontend's events and the signal pipe, then the watched sockets.
    pollfd fds[2 + max_watched_fds];
    size_t count = 0;
    const int frontend_fd = frontend_ ? frontend_->event_fd() : -1;
    if (frontend_fd >= 0) fds[count++] = {frontend_fd, POLLIN, 0};
    if (signal_pipe[0] >= 0) fds[count++] = {signal_pipe[0], POLLIN, 0};
    const size_t first_socket = count;
    for (int fd : watched_fds_) fds[count++] = {fd, POLLIN, 0};
    if (clock_->wait_for_ready({fds, count}, timeout) == 0) return;
    for (size_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (i >= first_socket) {
            // A watched descriptor is good for one wake-up: left in the list while unread, it
            // would end each later sleep at once. Its owner must call watch_fd again. The loop
            // walks the local array, so erasing from watched_fds_ does not disturb it.
            unwatch_fd(fds[i].fd);
            continue;
        }
        if (fds[i].fd == signal_pipe[0]) {
            char drain[16];
            // The pipe is non-blocking, so the loop stops once it is empty; leftover bytes would
            // keep waking the sleep. The signal itself stays in pending_signal for check_end.
            while (::read(signal_pipe[0], drain, sizeof drain) > 0) {
            }
        }
        // Input is waiting: take it at the next service step rather than at the next events tick.
        last_events_ = {};
    }
}

bool Machine::signal_arrived() { return pending_signal.load() != 0; }

void Machine::install_signal_handlers() {
    // The pipe is made once and shared by the whole process, so repeated calls reuse it. If it
    // cannot be made, both ends stay -1 and the handler just records the signal.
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
