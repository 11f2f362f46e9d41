#pragma once
// The terminal's own state while the program uses it: raw input (no echo, no line editing, no
// signals from keys, so Ctrl+C and Ctrl+Z reach the program as keys), xterm mouse reports
// (button presses, drags, motion with no button held where the terminal offers it, so that a
// pointer resting at an edge moves the view, SGR coordinates), and bracketed paste (a paste
// arrives between markers, so that it can be told from typing). Whatever it changes it puts back
// exactly once, on
// every way out: restore() from the frontend's finish, the destructor, and, should neither run, an
// exit() (atexit), an uncaught exception (terminate handler), or a stop by SIGTSTP (restored
// before the process stops, raw mode and the modes taken up again when it continues).
//
// One session at a time: the terminal is a single device.

#include <string_view>

namespace pc {

class TerminalSession {
public:
    // Saves the terminal's settings and switches to raw input and mouse reports. A descriptor
    // that is no terminal is left as it is (the reports are still asked for).
    TerminalSession(int input_fd, int output_fd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Writes `before_restore` (the caller's last bytes: where the shell's prompt should start),
    // then resets the colours, turns bracketed paste and the mouse reports off, shows the cursor
    // and puts the saved settings back. Only the first call does anything.
    void restore(std::string_view before_restore);
    bool restored() const { return restored_; }

    // The number of terminal rows the picture covers, for a restore that nobody asked for: it puts
    // the cursor below the picture.
    void set_picture_rows(int rows);

    // Kitty images are on the screen: a restore nobody asked for deletes them first.
    void set_kitty_images(bool shown);
    // Mouse reports in pixels (SGR-Pixels) are wanted: turned on now and whenever the modes are
    // taken up again.
    void set_pixel_mouse(bool wanted);

    // A title of ours is about to be shown: the first call pushes the terminal's own on its title
    // stack (title_sequence.h). Every restore pops it back, a stop's too, and the continue pushes
    // it again (the frontend then shows its title anew).
    void keep_terminal_title();

    // True once after the process was stopped and continued: the session is raw again and the
    // screen must be drawn whole (the shell may have drawn over it meanwhile).
    bool take_resumed();

    // The bytes that turn on and off what the session changes (tests look for them).
    // 1003 (any motion) after 1002 (motion while a button is held): a terminal without 1003 keeps
    // 1002.
    static constexpr std::string_view mouse_on = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
    static constexpr std::string_view bracketed_paste_on = "\x1b[?2004h";
    static constexpr std::string_view pixel_mouse_on = "\x1b[?1016h";
    static constexpr std::string_view modes_off =
        "\x1b[?2026l\x1b[0m\x1b[?2004l\x1b[?1016l\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?25h";

private:
    bool restored_ = false;
};

}  // namespace pc
