#pragma once
// The emulated PC the program runs on: real-mode memory, the interrupt table, the text screen, the
// VGA, the keyboard buffer, the clock, the speaker and the pointer a mouse driver reads. It knows
// nothing of what runs on it. One thread uses it.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/end_of_run.h"
#include "common/register_block.h"
#include "pc/clock.h"
#include "pc/frontend.h"
#include "pc/keyboard.h"
#include "pc/text_screen.h"
#include "pc/vga.h"

namespace pc {

// Where the pointer is over the emulated screen, as the frontend sees it: 0.0 at the left (top)
// edge to 1.0 at the right (bottom) edge, and the buttons held (bit 0 left, 1 right, 2 middle).
struct PointerState {
    double x = 0.0;
    double y = 0.0;
    uint8_t buttons = 0;
    bool operator==(const PointerState&) const = default;
};

// What the buttons and the wheel did since the mouse driver last asked (its functions 5, 6 and 3
// read and clear these): a click shorter than the program's look at the mouse is still counted.
struct ButtonActivity {
    uint16_t presses = 0;
    uint16_t releases = 0;
    // Where the pointer was at the last press and the last release, as in PointerState.
    double press_x = 0.0, press_y = 0.0;
    double release_x = 0.0, release_y = 0.0;
};
struct PointerActivity {
    std::array<ButtonActivity, 3> buttons{};  // left, right, middle, as the bits of PointerState
    int wheel_notches = 0;                    // towards the user (down) positive, away negative
};

class Machine {
public:
    // Memory: the real-mode address space, 1 MiB and the 64 KiB less 16 bytes that FFFF:FFFF
    // reaches above it.
    static constexpr size_t memory_size = 0x10FFF0;
    // The segment that DS or ES of own_data_segment stand for, and where allocate() hands out room.
    static constexpr uint16_t program_segment = 0x1000;

    using InterruptHandler = std::function<void(Machine&, register_block&)>;

    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- parts that others set up ------------------------------------------------------------
    void attach_frontend(Frontend* frontend) { frontend_ = frontend; }  // not owned
    // nullptr restores the machine's own real clock. Not owned. The service step's pacing starts
    // afresh on the new clock.
    void set_clock(Clock* clock) {
        clock_ = clock ? clock : &real_clock_;
        last_events_ = last_present_ = {};
    }
    Clock& clock() { return *clock_; }

    // --- memory ---------------------------------------------------------------------------------
    static size_t linear(uint16_t segment, uint16_t offset) {
        return static_cast<size_t>(segment) * 16 + offset;
    }
    // `length` bytes at segment:offset; asserts that they lie inside memory.
    uint8_t* memory_at(uint16_t segment, uint16_t offset, size_t length);
    const uint8_t* memory_at(uint16_t segment, uint16_t offset, size_t length) const;
    // Reserves `bytes` in the program segment and returns their offset there.
    uint16_t allocate(uint16_t bytes);
    // Gives back everything allocate() handed out (for a test that starts the program afresh).
    void release_allocations() { next_allocation_ = first_allocation; }

    // --- interrupts -----------------------------------------------------------------------------
    // Installs a handler on a vector (an empty handler empties it). The handler gets the loaded
    // registers (DS and ES already resolved) and leaves the returned ones in the same block.
    void set_vector(uint8_t number, InterruptHandler handler);
    bool has_vector(uint8_t number) const { return static_cast<bool>(vectors_[number]); }
    // Loads `in` (DS or ES of own_data_segment become program_segment), raises the interrupt and
    // stores the returned registers in `out`. An empty vector returns the registers unchanged.
    // Every call first lets the frontend take events and present (service()), and may end the run.
    void call_interrupt(uint8_t number, const register_block& in, register_block& out);

    // --- devices --------------------------------------------------------------------------------
    TextScreen& text() { return text_; }
    const TextScreen& text() const { return text_; }
    Vga& vga() { return vga_; }
    const Vga& vga() const { return vga_; }
    KeyboardBuffer& keyboard() { return keyboard_; }
    // The pointer as it is now. A frontend moves it with update_pointer, which counts the button
    // changes; setting it here directly changes it without counting (a test's shortcut).
    PointerState& pointer() { return pointer_; }
    const PointerState& pointer() const { return pointer_; }
    // The pointer moves to `state`: each button that changes is a press or a release there.
    void update_pointer(const PointerState& state);
    // The wheel turned by `notches` (towards the user positive).
    void turn_wheel(int notches);
    PointerActivity& pointer_activity() { return pointer_activity_; }

    // The modifier keys held now, as the frontend reports them; a key it pushes carries the ones
    // it was typed with (TypedKey).
    void set_modifier_keys(ModifierKeys held);
    ModifierKeys modifier_keys() const { return live_modifiers_; }
    // What the BIOS shows the program (its shift flags, keyboard_service.h, and the Super keys
    // beside them): the modifiers of the key read_key took last, until read_key is called again,
    // so a program that asks right after taking a key learns how that key was typed; else, after
    // a button's press or release, the modifiers held at the last of them until the program has
    // counted them (mouse driver functions 5 and 6) and then read the flags (shift_flags_read),
    // so a Ctrl+click whose Ctrl was let go of at once is still a Ctrl+click; else the modifier
    // keys held now.
    ModifierKeys shown_modifier_keys() const;
    // Writes shown_modifier_keys into the BIOS data area, as a BIOS keeps its flags current
    // (the keyboard service does so before it answers).
    void refresh_shift_flags();
    // The keyboard service has answered with the flags: button changes counted by now are no
    // longer shown with their own modifiers.
    void shift_flags_read();

    // The clipboard, through the frontend (offered text, and the text on it); and text the user
    // pasted into the frontend as a whole (a terminal's bracketed paste), kept until the program
    // takes it: the newest paste only.
    void offer_clipboard(std::string_view utf8);
    void tell_user(std::string_view line);
    std::optional<std::string> read_clipboard();
    void queue_paste(std::string utf8) { paste_ = std::move(utf8); }
    std::optional<std::string> take_paste() { return std::exchange(paste_, std::nullopt); }

    // The title of the machine's window (or terminal), as the program names it: made safe to show
    // (title_text.h) and handed to the frontend. The last one stays here for a look.
    void set_title(std::string_view utf8);
    const std::string& title() const { return title_; }
    // Full screen on or off, through the frontend: false when it has none (nothing changed).
    bool toggle_full_screen();

    // The speaker: one short beep through the frontend.
    void beep();
    unsigned beeps() const { return beeps_; }

    // The BIOS key read: a key from the buffer, or nothing. Never blocks.
    // Shows the program the key's modifiers (shown_modifier_keys), or with no key the live ones.
    std::optional<KeyCode> read_key();

    // --- the run --------------------------------------------------------------------------------
    // The frontend's input has ended for good: no key will come after those in the buffer.
    void note_input_ended() { input_ended_ = true; }
    bool input_ended() const { return input_ended_; }

    // Asks for the run to end; the next service() throws end_of_run with this status.
    void request_end(int exit_status);
    // The same because the frontend's input has ended and every key of it has been taken (status
    // 0, and the end says so).
    void request_end_at_input_end() {
        request_end(exit_normal);
        end_at_input_end_ = true;
    }
    bool end_requested() const { return end_status_.has_value(); }
    // Throws end_of_run when an end was requested or a handled signal arrived.
    void check_end();
    // The run has ended, and the program has its last words to say before the connection closes
    // (releasing the keys it holds down on the server): from now on interrupts are served
    // without taking events or ending the run again, and read_key gives nothing.
    void allow_calls_after_end() { after_end_ = true; }
    // A fresh run on the same machine (tests, fuzzing): no end asked for, calls served as usual, the
    // input open again.
    void begin_run() {
        after_end_ = false;
        end_status_.reset();
        end_at_input_end_ = false;
        input_ended_ = false;
    }
    // Lets the frontend take events (about every millisecond) and present a changed screen (at
    // most about 60 times a second), both timed on the machine's clock, then check_end(). Called
    // by read_key and every interrupt.
    void service();
    // How often service() lets the frontend take events: about every millisecond unless told. A
    // harness that plays the user from take_events asks for every call (zero), so that a key the
    // client waits for costs no real time.
    void set_events_interval(std::chrono::microseconds interval) { events_interval_ = interval; }
    // SIGTERM, SIGHUP and SIGINT end the run from the next service() (status 128 + signal).
    static void install_signal_handlers();
    // Whether one of those signals has arrived (also after the run has ended).
    static bool signal_arrived();

    // --- idle said aloud -------------------------------------------------------------------------
    // The program polls, and says when a pass of its loop did nothing (nothing came, nothing was
    // handled, no key waits): it releases its time slice through the multiplex interrupt
    // (multiplex_service.h), as DOS programs did under a multitasker. The machine then sleeps
    // until one of these, whichever comes first:
    // - new input: the frontend's event descriptor is readable, or its events have brought a
    //   key, a pointer move or button, a wheel turn, a modifier change, a paste or an end since
    //   the last release (then there is no sleep this time). Keys that were waiting before that
    //   do not cut a sleep short: a program that wanted them would have taken them, and one that
    //   waits for the rest of a message must not spin while they wait;
    // - bytes or the end on a connection the program has found empty (watch_fd);
    // - a signal;
    // - idle_wait on the machine's clock, or sooner the next present when the screen has changed
    //   since it was last shown, so the last picture of a burst is shown on time.
    // Nothing else idles: reads and key reads answer at once (only a connect, or a write into a
    // full connection, waits, for its own descriptor), so a stream of updates is taken as fast as
    // it comes and buffered messages are handled at full speed. A server that sends faster than
    // we handle is held back by the receive queue's read-ahead limit, which leaves its bytes in
    // the connection. On a manual clock (tests) a sleep costs no real time: it looks once, and
    // when nothing is ready its whole length passes on the clock.
    // About 125 idle passes a second, each one wake-up: under a tick of the program's clock
    // (55 ms), so its timed waits end on time, and no input or bytes wait for it (they end a sleep
    // at once). Measured: sleeps of 16 ms halve the wake-ups but a key that ends one reaches the
    // server 20 to 40 us later (key_latency, idle), deeper sleep states taking longer to leave.
    static constexpr std::chrono::milliseconds idle_wait{8};
    void release_time_slice();
    // How many times the program said a pass did nothing, and how many of those slept (the rest
    // found new input waiting).
    uint64_t idle_passes() const { return idle_passes_; }
    uint64_t idle_sleeps() const { return idle_sleeps_; }
    // Descriptors an idle sleep watches for reading, at most max_watched_fds at a time
    // (asserted). The TCP driver watches a connection from its open and from every read that
    // finds it empty until a read brings bytes or it ends; a sleep that finds one ready stops
    // watching it, so bytes the program leaves unread (it is busy in a menu, say) wake it once
    // rather than turning every later sleep into a spin.
    static constexpr size_t max_watched_fds = 8;
    void watch_fd(int fd);
    void unwatch_fd(int fd);
    size_t watched_fd_count() const { return watched_fds_.size(); }

private:
    // Lets the frontend take its events, noting whether they brought the program anything new
    // (for the next release_time_slice).
    void take_events_now();
    uint64_t screen_generation() const { return text_.generation() + vga_.generation(); }
    void present_now();
    // How long an idle sleep may last from `now`.
    std::chrono::milliseconds sleep_limit(Clock::steady_time now) const;
    // Sleeps up to `timeout` for the frontend's events, a signal or a watched descriptor.
    void sleep_for_events(std::chrono::milliseconds timeout);

    std::vector<uint8_t> memory_;
    static constexpr uint32_t first_allocation = 0x0100;
    uint32_t next_allocation_ = first_allocation;
    std::array<InterruptHandler, 256> vectors_{};

    TextScreen text_;
    Vga vga_;
    bool button_change_uncounted() const;

    KeyboardBuffer keyboard_;
    ModifierKeys live_modifiers_ = modifier_key::none;
    std::optional<ModifierKeys> taken_key_modifiers_;  // of the key read_key took last, if it took one
    std::optional<ModifierKeys> button_change_modifiers_;  // held at the last button change shown
    PointerState pointer_;
    PointerActivity pointer_activity_;
    uint64_t pointer_changes_ = 0;  // grows with every update_pointer that changed something
    bool after_end_ = false;
    RealClock real_clock_;
    Clock* clock_ = &real_clock_;      // not owned
    Frontend* frontend_ = nullptr;     // not owned
    unsigned beeps_ = 0;

    std::optional<std::string> paste_;
    std::string title_;
    std::optional<int> end_status_;
    bool end_at_input_end_ = false;
    bool input_ended_ = false;
    std::chrono::microseconds events_interval_{1000};
    Clock::steady_time last_events_{};
    Clock::steady_time last_present_{};
    uint64_t presented_generation_ = 0;  // the screen's generation at the last present
    std::vector<int> watched_fds_;
    uint64_t idle_passes_ = 0;
    uint64_t idle_sleeps_ = 0;
    bool input_since_idle_ = false;  // the frontend brought input since the last release
};

}  // namespace pc
