#pragma once
// What shows the machine to its user: a window, a terminal, or nothing (headless). The machine
// calls these from its own thread; a frontend reads the machine's screen and feeds its keyboard
// buffer and pointer, and never reaches into the program running on it.

#include <optional>
#include <string>
#include <string_view>

namespace pc {

class Machine;

class Frontend {
public:
    virtual ~Frontend() = default;

    // Takes waiting input: keys into the keyboard buffer, pointer moves and buttons, a closed
    // window or ended input (Machine::request_end). Never blocks.
    virtual void take_events(Machine& machine) = 0;
    // Shows the screen if it changed since the last call.
    virtual void present(const Machine& machine) = 0;
    virtual void beep() {}
    // A descriptor that becomes readable when input may be waiting, or -1: the machine's idle
    // wait watches it so that a key wakes the program at once.
    virtual int event_fd() const { return -1; }
    // The local clipboard, where the frontend has one: text (UTF-8) the server copied is put there
    // (the window's desktop clipboard; a terminal's through its OSC 52 sequence), and what is
    // there can be read (the window's; a terminal's cannot be read, so nothing; nor can an empty
    // clipboard, which has nothing to send).
    virtual void offer_clipboard(std::string_view utf8) { (void)utf8; }
    virtual std::optional<std::string> read_clipboard() { return std::nullopt; }
    // A line for the user outside the emulated screen: standard error, unless the frontend draws on
    // the terminal standard error shows (the terminal frontend then keeps it off its screen).
    virtual void tell_user(std::string_view line);
    // The title of what shows the machine (the window's, the terminal's), already safe to show
    // (title_text.h: UTF-8 without control characters, bounded). Nothing shows it by default.
    virtual void show_title(std::string_view title) { (void)title; }
    // Full screen on or off where the frontend has it (the window): true when it switched. A
    // terminal is as large as its own window makes it, and no display at all has nothing to fill:
    // they keep the default, which does nothing and says false.
    virtual bool toggle_full_screen() { return false; }
    // Whether this frontend has a pointing device (then the mouse driver is installed).
    virtual bool has_pointing_device() const { return false; }
    // The run has ended in a way the user did not ask for (a failure, the server going away),
    // before finish(): keep the last screen in view until the user has seen it. The window waits
    // for a key, a click, a close or a signal; a terminal or no display at all leaves the screen
    // where it is anyway, and returns at once.
    virtual void wait_for_dismissal(Machine& machine) { (void)machine; }
    // The run has ended: restore what the frontend changed and leave the last text screen where
    // the user can read it.
    virtual void finish(const Machine& machine) { (void)machine; }
};

}  // namespace pc
