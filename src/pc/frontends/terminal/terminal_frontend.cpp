#include "pc/frontends/terminal/terminal_frontend.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/end_of_run.h"
#include "pc/frontends/terminal/clipboard_sequence.h"
#include "pc/frontends/write_all.h"
#include "pc/machine.h"

namespace pc {
namespace {

// Reads taken from the terminal in one take_events at most, so that a flood of input cannot keep
// the program from running.
constexpr int max_reads_per_call = 16;

std::string cursor_to_row_start(int row) {
    return "\x1b[" + std::to_string(row) + ";1H";
}

}  // namespace

TerminalFrontend::TerminalFrontend(int input_fd, int output_fd)
    : TerminalFrontend(input_fd, output_fd, colour_depth_for(std::getenv("COLORTERM"))) {}

TerminalFrontend::TerminalFrontend(int input_fd, int output_fd, ColourDepth depth)
    : input_fd_(input_fd), output_fd_(output_fd), session_(input_fd, output_fd), renderer_(depth) {}

TerminalFrontend::~TerminalFrontend() {
    if (finished_) return;
    // The run ended without finish(): leave the picture as it is and the prompt below it.
    std::string tail;
    if (drawn_) tail = "\x1b[0m" + cursor_to_row_start(layout_.rows) + "\r\n";
    session_.restore(output_lost_ ? std::string() : tail);
}

bool TerminalFrontend::available() {
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

TerminalSize TerminalFrontend::terminal_size() const {
    for (const int fd : {output_fd_, input_fd_}) {
        winsize size{};
        if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            return {size.ws_col, size.ws_row};
        }
    }
    return {80, 25};
}

void TerminalFrontend::take_events(Machine& machine) {
    const auto now = now_();
    if (session_.take_resumed()) redraw_ = true;

    if (!input_ended_) {
        bool received = false;
        for (int reads = 0; reads < max_reads_per_call; ++reads) {
            pollfd ready{input_fd_, POLLIN, 0};
            if (::poll(&ready, 1, 0) <= 0) break;
            char bytes[4096];
            const ssize_t n = (ready.revents & POLLNVAL) ? 0 : ::read(input_fd_, bytes, sizeof bytes);
            if (n > 0) {
                received = true;
                take_parsed(machine, parser_.feed({bytes, static_cast<size_t>(n)}, now), now);
                if (static_cast<size_t>(n) < sizeof bytes) break;
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // The end of input, or the terminal hung up: what was typed still counts, and the
            // run ends.
            take_parsed(machine, parser_.finish(), now);
            input_ended_ = true;
            machine.request_end(exit_normal);
            break;
        }
        if (!received && !input_ended_ && parser_.holding()) {
            take_parsed(machine, parser_.flush_if_stale(now), now);
        }
    }

    while (!waiting_keys_.empty() && !machine.keyboard().full()) {
        machine.keyboard().push(waiting_keys_.front());
        waiting_keys_.pop_front();
    }
    feed_pointer(machine, now);
}

void TerminalFrontend::take_parsed(Machine& machine, const ParsedInput& input,
                                   KeyParser::clock::time_point now) {
    for (const TypedKey& key : input.keys) {
        if (waiting_keys_.size() < max_waiting_keys) waiting_keys_.push_back(key);
    }
    // A paste goes to the server whole, as its clipboard, never as keys; only the newest counts.
    if (!input.pastes.empty()) machine.queue_paste(input.pastes.back());
    for (const MouseReport& report : input.mouse) {
        // The last waiting report is a move when it holds the same buttons as the state before it;
        // a further move with those buttons takes its place, since only the last position counts.
        const size_t waiting = waiting_mouse_.size();
        const bool last_is_move =
            waiting > 0 && waiting_mouse_.back().buttons ==
                               (waiting > 1 ? waiting_mouse_[waiting - 2].buttons : pointer_buttons_);
        // A wheel notch is never a move to drop.
        if (last_is_move && waiting_mouse_.back().buttons == report.buttons && report.wheel == 0 &&
            waiting_mouse_.back().wheel == 0) {
            waiting_mouse_.back() = report;
        } else if (waiting < max_waiting_button_changes) {
            waiting_mouse_.push_back(report);
        }
    }
    feed_pointer(machine, now);
}

void TerminalFrontend::feed_pointer(Machine& machine, KeyParser::clock::time_point now) {
    if (waiting_mouse_.empty()) return;
    if (!have_layout_) {
        layout_ = plan_layout(machine.text(), machine.vga(), terminal_size());
        have_layout_ = true;
    }
    // Everything after a button change waits until that change has stood for button_hold.
    while (!waiting_mouse_.empty() && now - last_button_change_ >= button_hold) {
        const MouseReport report = waiting_mouse_.front();
        waiting_mouse_.pop_front();
        const PointerFraction at = pointer_fraction(layout_, report.column, report.row);
        machine.update_pointer({at.x, at.y, report.buttons});
        machine.turn_wheel(report.wheel);
        if (report.buttons != pointer_buttons_) {
            pointer_buttons_ = report.buttons;
            last_button_change_ = now;
        }
    }
}

void TerminalFrontend::write_out(std::string_view bytes) {
    if (output_lost_ || bytes.empty()) return;
    if (!write_all(output_fd_, bytes)) output_lost_ = true;
}

void TerminalFrontend::draw(const Machine& machine) {
    const TerminalSize size = terminal_size();
    if (size != size_) {
        size_ = size;
        redraw_ = true;
    }
    if (drawn_ && !redraw_ && machine.text().generation() == text_generation_ &&
        machine.vga().generation() == vga_generation_) {
        return;
    }
    if (redraw_) renderer_.invalidate();
    redraw_ = false;
    layout_ = plan_layout(machine.text(), machine.vga(), size_);
    have_layout_ = true;
    compose(machine.text(), machine.vga(), layout_, grid_);
    write_out(renderer_.render(grid_));
    session_.set_picture_rows(layout_.rows);
    text_generation_ = machine.text().generation();
    vga_generation_ = machine.vga().generation();
    drawn_ = true;
}

void TerminalFrontend::present(const Machine& machine) {
    if (!finished_) draw(machine);
}

void TerminalFrontend::tell_user(std::string_view line) {
    if (!::isatty(STDERR_FILENO)) Frontend::tell_user(line);
}

void TerminalFrontend::beep() {
    write_out("\a");
}

void TerminalFrontend::offer_clipboard(std::string_view utf8) {
    if (!finished_) write_out(clipboard_sequence(utf8));
}

void TerminalFrontend::finish(const Machine& machine) {
    if (finished_) return;
    std::string tail;
    if (machine.vga().mode() == VideoMode::text) {
        // The whole text screen as lines, rows 1 to the last that shows anything, each up to its
        // last cell that shows anything; the prompt comes on the line below.
        const ScreenLayout whole = plan_layout(machine.text(), machine.vga(), size_, true);
        TerminalGrid screen;
        compose(machine.text(), machine.vga(), whole, screen);
        std::vector<int> row_lengths;
        for (int row = 1; row <= last_non_blank_row(machine.text()); ++row) {
            row_lengths.push_back(last_non_blank_column(machine.text(), row));
        }
        tail = renderer_.render_lines(screen, row_lengths);
    } else {
        draw(machine);
        tail = "\x1b[0m" + cursor_to_row_start(layout_.rows) + "\r\n";
    }
    finished_ = true;
    session_.restore(output_lost_ ? std::string() : tail);
}

}  // namespace pc
