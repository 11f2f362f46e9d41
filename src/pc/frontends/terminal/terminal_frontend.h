#pragma once
// The machine shown in the user's terminal. Text screens appear as text (code page 437 as
// Unicode, the 16 PC colours), graphics modes as half-block pixels (see screen_compositor.h);
// keys come from raw terminal input through the key parser, xterm mouse reports feed the
// machine's pointer. Everything written is drawn from the emulated screen's cells: no byte a
// server sent ever reaches the terminal as it is (its clipboard text goes in base64, OSC 52).
// A paste (bracketed paste mode) goes to the machine whole, as pasted text, not as keys.
//
// Graphics modes are drawn in real pixels where the terminal says it can (graphics_detection.h:
// sixel or kitty's protocol, pixel_picture.h for the layout), in half blocks elsewhere; text modes
// are always character cells.
//
// The terminal's normal screen is used, not the alternate one, so the last text screen stays in
// the terminal when the program ends (finish), with the shell's prompt below it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "pc/frontend.h"
#include "pc/frontends/key_parser.h"
#include "pc/frontends/terminal/cell_renderer.h"
#include "pc/frontends/terminal/graphics_detection.h"
#include "pc/frontends/terminal/kitty_encoder.h"
#include "pc/frontends/terminal/pixel_picture.h"
#include "pc/frontends/terminal/screen_compositor.h"
#include "pc/frontends/terminal/sixel_encoder.h"
#include "pc/frontends/terminal/terminal_grid.h"
#include "pc/frontends/terminal/terminal_session.h"
#include "pc/keyboard.h"
#include "pc/vga.h"

namespace pc {

class TerminalFrontend final : public Frontend {
public:
    // Keys beyond what the machine's buffer holds wait here; past this many more are dropped (as
    // a PC drops keys when its buffer is full), so a huge paste cannot take unbounded memory.
    static constexpr size_t max_waiting_keys = 4096;
    // A button change stays in the pointer at least this long before the next one is applied, so
    // that a click whose press and release arrive together is still seen by a program that looks
    // at the mouse only now and then.
    static constexpr std::chrono::milliseconds button_hold{50};
    static constexpr size_t max_waiting_button_changes = 64;

    // Takes over the terminal on these descriptors (raw mode, mouse reports). The colour depth
    // comes from COLORTERM. Unless `graphics` is blocks (or automatic inside tmux, where the TMUX
    // variable is set), the terminal is asked what it can draw, for at most detection_bound.
    explicit TerminalFrontend(int input_fd, int output_fd, GraphicsChoice graphics = GraphicsChoice::automatic);
    TerminalFrontend(int input_fd, int output_fd, ColourDepth depth,
                     GraphicsChoice graphics = GraphicsChoice::blocks);
    ~TerminalFrontend() override;

    // Whether standard input and output are both terminals.
    static bool available();

    void take_events(Machine& machine) override;
    void present(const Machine& machine) override;
    void beep() override;
    // The text on the terminal's clipboard through OSC 52 (clipboard_sequence.h), when it is not
    // empty; the terminal may ignore it (tmux wants "set-clipboard on"). The clipboard cannot be
    // read back: read_clipboard stays the default, nothing.
    void offer_clipboard(std::string_view utf8) override;
    // Nothing is written to a standard error that is a terminal (the one this frontend draws on,
    // as far as anyone can tell); one that goes elsewhere (a file, a pipe) gets the line.
    void tell_user(std::string_view line) override;
    // The title as the terminal's window title (title_sequence.h: made safe there once more), at
    // the next present; the terminal's own comes back on every way out. A stop and continue show
    // it again.
    void show_title(std::string_view title) override;
    int event_fd() const override { return input_fd_; }
    bool has_pointing_device() const override { return true; }
    void finish(const Machine& machine) override;

    // Where take_events reads the time (the key parser's escape timeout, the button hold); tests
    // give a clock of their own.
    using TimeSource = KeyParser::clock::time_point (*)();
    void set_time_source(TimeSource now) { now_ = now; }

    // How graphics modes are drawn, as detection (or the choice) decided.
    GraphicsKind graphics() const { return graphics_; }
    const TerminalAnswers& answers() const { return answers_; }

    // The size the picture is laid out for: the terminal's, or 80x25 where it cannot be asked.
    TerminalSize terminal_size() const;

private:
    std::string without_late_answers(std::string_view bytes, KeyParser::clock::time_point now);
    void take_parsed(Machine& machine, const ParsedInput& input, KeyParser::clock::time_point now);
    void feed_pointer(Machine& machine, KeyParser::clock::time_point now);
    void write_out(std::string_view bytes);
    void draw(const Machine& machine);
    void detect(GraphicsChoice choice);
    void draw_pixels(const Machine& machine);
    void enter_pixels();
    void leave_pixels();
    PixelGeometry geometry() const;
    PointerFraction pointer_at(const MouseReport& report) const;
    int picture_rows() const;
    void note_approximation(int registers);

    int input_fd_;
    TimeSource now_ = &KeyParser::clock::now;
    int output_fd_;
    TerminalSession session_;
    KeyParser parser_;
    std::deque<TypedKey> waiting_keys_;
    std::deque<MouseReport> waiting_mouse_;
    KeyParser::clock::time_point last_button_change_{};
    uint8_t pointer_buttons_ = 0;
    bool input_ended_ = false;

    CellRenderer renderer_;
    TerminalGrid grid_;
    ScreenLayout layout_;
    bool have_layout_ = false;
    TerminalSize size_{};
    bool drawn_ = false;
    bool redraw_ = false;  // draw whole at the next present
    uint64_t text_generation_ = 0;
    uint64_t vga_generation_ = 0;
    bool output_lost_ = false;

    GraphicsKind graphics_ = GraphicsKind::blocks;
    TerminalAnswers answers_;
    std::string early_input_;  // what came during detection that was no answer
    // Answers that come after the bound (a slow link) are kept from the key parser: whole
    // answers within one read are dropped until the device attributes come, or for
    // late_answers_time at most. Their content no longer counts.
    static constexpr std::chrono::seconds late_answers_time{5};
    bool late_answers_ = false;
    KeyParser::clock::time_point late_answers_until_{};
    SixelEncoder sixel_{0};
    KittyEncoder kitty_;
    PixelLayout pixel_layout_;
    std::vector<uint8_t> picture_;
    bool showing_pixels_ = false;
    bool pixel_mouse_ = false;
    bool noted_approximation_ = false;
    bool finished_ = false;
    std::string title_;
    bool title_pending_ = false;  // title_ is to be written at the next present
};

}  // namespace pc
