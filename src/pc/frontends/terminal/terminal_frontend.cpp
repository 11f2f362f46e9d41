#include "pc/frontends/terminal/terminal_frontend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "common/end_of_run.h"
#include "pc/frontends/terminal/clipboard_sequence.h"
#include "pc/frontends/terminal/terminal_query.h"
#include "pc/frontends/terminal/title_sequence.h"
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

// Bracketing a frame in synchronized-output mode keeps terminals that know it from showing half
// a frame; others ignore the private mode.
constexpr std::string_view begin_frame = "\x1b[?2026h";
constexpr std::string_view end_frame = "\x1b[?2026l";
// Cursor hidden, default colours, the screen erased: what a picture in pixels is drawn over.
constexpr std::string_view clear_for_pixels = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";

std::array<Rgb8, 256> rgb8_palette(const Vga& vga) {
    std::array<Rgb8, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = to_rgb8(vga.palette()[i]);
    return colours;
}

}  // namespace

TerminalFrontend::TerminalFrontend(int input_fd, int output_fd, GraphicsChoice graphics)
    : TerminalFrontend(input_fd, output_fd, colour_depth_for(std::getenv("COLORTERM")), graphics) {}

TerminalFrontend::TerminalFrontend(int input_fd, int output_fd, ColourDepth depth, GraphicsChoice graphics)
    : input_fd_(input_fd), output_fd_(output_fd), session_(input_fd, output_fd), renderer_(depth) {
    detect(graphics);
}

void TerminalFrontend::detect(GraphicsChoice choice) {
    const bool inside_tmux = std::getenv("TMUX") != nullptr;
    if (choice == GraphicsChoice::blocks || (choice == GraphicsChoice::automatic && inside_tmux)) return;
    QueryResult result = query_terminal(input_fd_, output_fd_);
    answers_ = result.answers;
    early_input_ = std::move(result.other_input);
    late_answers_ = !answers_.complete;
    graphics_ = choose_graphics(choice, answers_, inside_tmux);
    if (graphics_ == GraphicsKind::sixel) sixel_ = SixelEncoder(answers_.colour_registers);
    pixel_mouse_ = graphics_ != GraphicsKind::blocks && answers_.pixel_mouse;
    session_.set_pixel_mouse(pixel_mouse_);
}

TerminalFrontend::~TerminalFrontend() {
    if (finished_) return;
    // The run ended without finish(): leave the picture as it is and the prompt below it.
    std::string tail;
    if (drawn_) tail = "\x1b[0m" + cursor_to_row_start(picture_rows()) + "\r\n";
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
    if (session_.take_resumed()) {
        redraw_ = true;
        title_pending_ = !title_.empty();  // the continue put the shell's title back
    }
    if (late_answers_ && late_answers_until_ == KeyParser::clock::time_point{}) {
        late_answers_until_ = now + late_answers_time;
    }
    if (!early_input_.empty()) {
        std::string early;
        early.swap(early_input_);
        take_parsed(machine, parser_.feed(early, now), now);
    }

    if (!input_ended_) {
        bool received = false;
        for (int reads = 0; reads < max_reads_per_call; ++reads) {
            pollfd ready{input_fd_, POLLIN, 0};
            if (::poll(&ready, 1, 0) <= 0) break;
            char bytes[4096];
            const ssize_t n = (ready.revents & POLLNVAL) ? 0 : ::read(input_fd_, bytes, sizeof bytes);
            if (n > 0) {
                received = true;
                take_parsed(machine, parser_.feed(without_late_answers({bytes, static_cast<size_t>(n)}, now), now), now);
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

std::string TerminalFrontend::without_late_answers(std::string_view bytes, KeyParser::clock::time_point now) {
    if (late_answers_ && now >= late_answers_until_) late_answers_ = false;
    if (!late_answers_) return std::string(bytes);
    DetectionParser filter;
    // A sequence cut by the end of the read goes on as it came: a lone Escape must stay a key.
    std::string kept = filter.feed(bytes) + filter.finish();
    if (filter.answers().complete) late_answers_ = false;
    return kept;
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
        const PointerFraction at = pointer_at(report);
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
    if (graphics_ != GraphicsKind::blocks && machine.vga().mode() != VideoMode::text) {
        draw_pixels(machine);
        return;
    }
    if (showing_pixels_) leave_pixels();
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
    if (finished_) return;
    if (title_pending_) {
        title_pending_ = false;
        session_.keep_terminal_title();
        write_out(title_sequence(title_));
    }
    draw(machine);
}

void TerminalFrontend::show_title(std::string_view title) {
    title_ = title;
    title_pending_ = !title_.empty();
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
        // Kitty's images float over the text and would stay: deleted, and the screen with them.
        if (showing_pixels_ && graphics_ == GraphicsKind::kitty) {
            tail = std::string(KittyEncoder::delete_images) + "\x1b[0m\x1b[H\x1b[2J";
            session_.set_kitty_images(false);
        } else {
            tail = "\x1b[0m" + cursor_to_row_start(picture_rows()) + "\r\n";
        }
    }
    finished_ = true;
    session_.restore(output_lost_ ? std::string() : tail);
}

int TerminalFrontend::picture_rows() const {
    return showing_pixels_ ? pixel_layout_.rows : layout_.rows;
}

PixelGeometry TerminalFrontend::geometry() const {
    winsize kernel{};
    if (::ioctl(output_fd_, TIOCGWINSZ, &kernel) != 0) kernel = {};
    return pixel_geometry(answers_, size_, kernel.ws_xpixel, kernel.ws_ypixel, graphics_ == GraphicsKind::sixel);
}

PointerFraction TerminalFrontend::pointer_at(const MouseReport& report) const {
    if (!pixel_mouse_ && !showing_pixels_) return pointer_fraction(layout_, report.column, report.row);
    const PixelGeometry cells = geometry();
    const int cell_width = std::max(1, cells.cell_width);
    const int cell_height = std::max(1, cells.cell_height);
    if (!showing_pixels_) {
        // Reports come in pixels, the picture is cells.
        return pointer_fraction(layout_, (report.column - 1) / cell_width + 1, (report.row - 1) / cell_height + 1);
    }
    if (pixel_mouse_) return pixel_pointer_fraction(pixel_layout_, report.column - 1, report.row - 1);
    // A cell's report over a picture in pixels: the middle of that cell.
    return pixel_pointer_fraction(pixel_layout_, (report.column - 1) * cell_width + cell_width / 2,
                                  (report.row - 1) * cell_height + cell_height / 2);
}

void TerminalFrontend::enter_pixels() {
    // Images of an earlier layout (another size, more strips) would stay over the new one.
    if (showing_pixels_ && graphics_ == GraphicsKind::kitty) write_out(KittyEncoder::delete_images);
    write_out(clear_for_pixels);
    sixel_.invalidate();
    kitty_.invalidate();
    showing_pixels_ = true;
    session_.set_kitty_images(graphics_ == GraphicsKind::kitty);
}

void TerminalFrontend::leave_pixels() {
    if (graphics_ == GraphicsKind::kitty) write_out(KittyEncoder::delete_images);
    session_.set_kitty_images(false);
    showing_pixels_ = false;
    renderer_.invalidate();
}

void TerminalFrontend::draw_pixels(const Machine& machine) {
    const Vga& vga = machine.vga();
    const PixelLayout layout = plan_pixels(vga.width(), vga.height(), geometry());
    if (!showing_pixels_ || redraw_ || layout != pixel_layout_) enter_pixels();
    redraw_ = false;
    pixel_layout_ = layout;
    scale_picture(vga, layout, picture_);
    const std::array<Rgb8, 256> palette = rgb8_palette(vga);
    std::string frame;
    if (graphics_ == GraphicsKind::sixel) {
        const std::string& bands = sixel_.encode(picture_, layout.width, layout.height, palette, layout.cell_height);
        if (!bands.empty()) frame.append(begin_frame).append(bands).append(end_frame);
    } else {
        const std::string& strips = kitty_.encode(picture_, layout.width, layout.height, palette, layout.cell_height);
        if (!strips.empty()) frame.append(begin_frame).append(strips).append(end_frame);
    }
    write_out(frame);
    if (graphics_ == GraphicsKind::sixel && sixel_.approximates()) note_approximation(sixel_.colour_registers());
    session_.set_picture_rows(layout.rows);
    text_generation_ = machine.text().generation();
    vga_generation_ = vga.generation();
    drawn_ = true;
}

// Said once, on the free last row: the picture's colours are not all the terminal can show.
void TerminalFrontend::note_approximation(int registers) {
    if (noted_approximation_) return;
    noted_approximation_ = true;
    std::string note = "This terminal has " + std::to_string(registers) +
                       " sixel colour registers: colours are the nearest of those.";
    // Never as wide as the row: a glyph in the last column may wrap and scroll the picture away.
    note.resize(std::min(note.size(), static_cast<size_t>(std::max(0, size_.columns - 1))));
    write_out(cursor_to_row_start(size_.rows) + "\x1b[0m" + note + "\x1b[K");
}

}  // namespace pc
