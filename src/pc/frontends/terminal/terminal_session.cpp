#include "pc/frontends/terminal/terminal_session.h"

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <termios.h>
#include <unistd.h>

#include "pc/frontends/terminal/kitty_encoder.h"
#include "pc/frontends/terminal/title_sequence.h"
#include "pc/frontends/write_all.h"

namespace pc {
namespace {

// What a restore needs, reachable from a signal handler, atexit and the terminate handler. Only
// async-signal-safe calls (write and poll through write_all, tcsetattr, sigaction, raise) touch
// it from a handler.
struct ActiveTerminal {
    volatile std::sig_atomic_t active = 0;
    volatile std::sig_atomic_t picture_rows = 0;
    volatile std::sig_atomic_t resumed = 0;
    volatile std::sig_atomic_t kitty_images = 0;
    volatile std::sig_atomic_t pixel_mouse = 0;
    volatile std::sig_atomic_t title_kept = 0;
    int input_fd = -1;
    int output_fd = -1;
    bool has_settings = false;
    termios saved{};
    termios raw{};
    struct sigaction old_stop{};
    struct sigaction old_continue{};
};
ActiveTerminal active_terminal;

// "ESC [ 0 m ESC [ rows ; 1 H CR LF": default colours (so that a scrolled-in line takes no
// colour of the picture), the cursor below the picture; built without the library so that a signal
// handler may do it.
size_t below_picture(char* out, int rows) {
    size_t n = 0;
    for (const char c : {'\x1b', '[', '0', 'm', '\x1b', '['}) out[n++] = c;
    char digits[12];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + rows % 10);
        rows /= 10;
    } while (rows > 0 && count < sizeof digits);
    while (count > 0) out[n++] = digits[--count];
    for (const char c : {';', '1', 'H', '\r', '\n'}) out[n++] = c;
    return n;
}

// The restore nobody asked for: the cursor below the picture, modes off, settings back.
void restore_modes_now() {
    ActiveTerminal& t = active_terminal;
    if (!t.active) return;
    t.active = 0;
    if (t.kitty_images) {
        t.kitty_images = 0;
        write_all(t.output_fd, KittyEncoder::delete_images);
    }
    if (t.picture_rows > 0) {
        char tail[32];
        write_all(t.output_fd, {tail, below_picture(tail, static_cast<int>(t.picture_rows))});
    }
    write_all(t.output_fd, TerminalSession::modes_off);
    if (t.title_kept) write_all(t.output_fd, pop_title);
    if (t.has_settings) ::tcsetattr(t.input_fd, TCSAFLUSH, &t.saved);
}

void enter_modes_now() {
    ActiveTerminal& t = active_terminal;
    if (t.has_settings) ::tcsetattr(t.input_fd, TCSANOW, &t.raw);
    write_all(t.output_fd, TerminalSession::mouse_on);
    write_all(t.output_fd, TerminalSession::bracketed_paste_on);
    if (t.pixel_mouse) write_all(t.output_fd, TerminalSession::pixel_mouse_on);
    if (t.title_kept) write_all(t.output_fd, push_title);
    t.active = 1;
}

void on_stop(int) {
    const int saved_errno = errno;
    restore_modes_now();
    // Stop as the default action would; SIGTSTP is blocked while this handler runs, so the stop
    // comes as soon as it returns.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGTSTP, &default_action, nullptr);
    ::raise(SIGTSTP);
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    struct sigaction stop_action {};
    stop_action.sa_handler = on_stop;
    sigemptyset(&stop_action.sa_mask);
    stop_action.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &stop_action, nullptr);
    if (!active_terminal.active) enter_modes_now();
    active_terminal.resumed = 1;
    errno = saved_errno;
}

std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void on_terminate() {
    restore_modes_now();
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

void install_last_resorts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(restore_modes_now);
    previous_terminate = std::set_terminate(on_terminate);
}

}  // namespace

TerminalSession::TerminalSession(int input_fd, int output_fd) {
    ActiveTerminal& t = active_terminal;
    assert(!t.active && "one terminal session at a time");
    t.input_fd = input_fd;
    t.output_fd = output_fd;
    t.picture_rows = 0;
    t.resumed = 0;
    t.kitty_images = 0;
    t.pixel_mouse = 0;
    t.title_kept = 0;
    t.has_settings = ::tcgetattr(input_fd, &t.saved) == 0;
    if (t.has_settings) {
        t.raw = t.saved;
        ::cfmakeraw(&t.raw);
        t.raw.c_cc[VMIN] = 1;
        t.raw.c_cc[VTIME] = 0;
    }
    install_last_resorts();
    enter_modes_now();

    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_stop;
    ::sigaction(SIGTSTP, &action, &t.old_stop);
    action.sa_handler = on_continue;
    ::sigaction(SIGCONT, &action, &t.old_continue);
}

TerminalSession::~TerminalSession() {
    restore({});
}

void TerminalSession::restore(std::string_view before_restore) {
    if (restored_) return;
    restored_ = true;
    ActiveTerminal& t = active_terminal;
    ::sigaction(SIGTSTP, &t.old_stop, nullptr);
    ::sigaction(SIGCONT, &t.old_continue, nullptr);
    if (!t.active) return;  // a stop restored the terminal and it never continued
    // The caller placed the cursor itself: the emergency position is not wanted any more.
    t.picture_rows = 0;
    write_all(t.output_fd, before_restore);
    restore_modes_now();
}

void TerminalSession::set_picture_rows(int rows) {
    active_terminal.picture_rows = rows;
}

void TerminalSession::set_kitty_images(bool shown) {
    active_terminal.kitty_images = shown ? 1 : 0;
}

void TerminalSession::set_pixel_mouse(bool wanted) {
    ActiveTerminal& t = active_terminal;
    if (wanted && !t.pixel_mouse && t.active) write_all(t.output_fd, pixel_mouse_on);
    t.pixel_mouse = wanted ? 1 : 0;
}

void TerminalSession::keep_terminal_title() {
    ActiveTerminal& t = active_terminal;
    if (t.title_kept || !t.active) return;
    write_all(t.output_fd, push_title);
    t.title_kept = 1;
}

bool TerminalSession::take_resumed() {
    if (!active_terminal.resumed) return false;
    active_terminal.resumed = 0;
    return true;
}

}  // namespace pc
