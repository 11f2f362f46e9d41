#pragma once
// The PC services the program relies on: console, screen modes, keyboard, speaker, clock and
// software interrupts, as free functions over the machine the program runs on. Text rows and
// columns count from 1, pixels from 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/end_of_run.h"
#include "common/key_code.h"
#include "common/modifier_keys.h"
#include "common/register_block.h"
#include "common/secret_bytes.h"

// Network data, messages and printed text: a counted string of 8-bit bytes (it may hold 0 bytes).
using byte_string = std::string;

namespace platform {

// --- console -----------------------------------------------------------------------------------
// Writes the bytes at the cursor in the current colours, then moves to column 1 of the next row;
// on the bottom row that scrolls the screen.
void print_line(const byte_string& text);
// Writes the bytes and leaves the cursor behind them. After the last column the cursor stays on the
// row until another byte is written, so filling the bottom row does not scroll.
void print_text(const byte_string& text);
// A blank or "-", the decimal digits, a blank, then the end of the line.
void print_number(int64_t number);
// A blank or "-" followed by the decimal digits.
byte_string format_number(int64_t number);
// Writes the prompt, reads a line edited with Backspace up to Enter, and returns it without the
// Enter; the cursor ends at column 1 of the next row. Waits for keys.
byte_string read_line(const byte_string& prompt);
// Writes the prompt (no question mark) and reads a whole number from lowest to highest (a signed
// 16-bit number unless told otherwise); an empty line gives 0. A number out of range gets
// "Overflow", and then, like any other input that is no whole number, "Redo from start" and the
// prompt again.
int32_t read_integer(const byte_string& prompt, int32_t lowest = -32768, int32_t highest = 32767);

// How a prompt's input ended: Enter, Escape, a key that quits (Alt+F10, Ctrl+C), or the end of all
// input (no key can come any more: a script's input is used up).
enum class line_end { enter, escape, quit, input_ended };
struct line_input {
    byte_string text;  // what was typed up to the end
    line_end end = line_end::enter;
};
struct integer_input {
    int32_t value = 0;  // 0 unless the input ended with Enter
    line_end end = line_end::enter;
};
struct secret_input {
    secret_bytes text;
    line_end end = line_end::enter;
};
// As read_line and read_integer, but Escape, Alt+F10 and Ctrl+C end the input at once (the
// cursor stays where it is), so the user can leave a prompt.
line_input read_line_or_quit(const byte_string& prompt);
integer_input read_integer_or_quit(const byte_string& prompt, int32_t lowest = -32768,
                                   int32_t highest = 32767);
// A line that must not be shown or kept: each typed character is echoed as '*', and the bytes
// are wiped once the caller drops them. The quit keys work as in read_line_or_quit.
secret_input read_secret_line(const byte_string& prompt);
int cursor_row();
int cursor_column();
// Moves the cursor (clamped onto the screen). cursor_flag 0 hides the cursor, 1 shows it, and a
// negative flag leaves it as it is.
void locate(int row, int column, int cursor_flag = -1);
// Clears the screen (text or pixels) and moves the cursor to row 1, column 1.
void clear_screen();
// Text colours of later writes: foreground 0..15, background 0..7.
void set_colour(int foreground, int background);
// The screen modes by their BIOS numbers.
inline constexpr int screen_mode_text = 0;            // 80x25 text
inline constexpr int screen_mode_640x480x16 = 12;     // 640x480, 16 colours
inline constexpr int screen_mode_320x200x256 = 13;    // 320x200, 256 colours
// One of the screen modes above (any other number gives text), cleared.
void set_screen_mode(int mode);
// A text screen of 80 columns and 25 or 50 rows (any other count gives 25), cleared. The text
// modes are 80 columns wide: `columns` must be 80 (asserted).
void set_text_size(int columns, int rows);
// Sets a pixel in a graphics mode; points off the screen are not drawn.
void plot(int x, int y, int colour);
// Sets `count` pixels of row y from column x on to the colours given, as `count` calls of plot
// would (points off the screen are not drawn): a run of pixels for the cost of one call.
void plot_row(int32_t x, int32_t y, const uint8_t* colours, size_t count);
// Copies a block of the screen, as a blitter does (overlaps copied as if through a buffer, parts of
// either block off the screen left out): in the graphics modes `width` x `height` pixels from (x, y)
// to (to_x, to_y), counted from 0; in text mode cells, rows and columns counted from 1 (x the
// column, y the row).
void copy_screen_area(int32_t x, int32_t y, int32_t width, int32_t height, int32_t to_x, int32_t to_y);
// Sets a palette entry (red, green, blue 0..63); pixels of that index change at once.
void set_palette(int index, int red, int green, int blue);
void beep();
// The title of the window (or the terminal) the screen is shown in, as UTF-8 text: no control
// character of it reaches the display, and a long one is cut (after 160 characters).
void set_title(const byte_string& utf8);
// Full screen on or off, where the screen is shown in a window: false, and nothing changed, where
// it is not (a terminal, no display at all).
bool toggle_full_screen();
// The local clipboard: `utf8` offered to it; the text on it (nothing when it cannot be read); and
// text the user pasted into the frontend as a whole, once (nothing when none is waiting).
void offer_clipboard(const byte_string& utf8);
std::optional<byte_string> read_clipboard();
std::optional<byte_string> take_pasted_text();
// Never waits: the key the keyboard service gives next (a character's byte, or an extended key's
// scan code), or nothing when no key is waiting.
std::optional<key_code> read_key();
// No key is waiting and none can come any more (the frontend's input has ended).
bool input_ended();
// The modifier keys as the keyboard service reports them, whole in one answer (function 12h with
// its Super extension): the keys the last read_key was typed with, when it gave a key (until the
// next read_key); else the keys held with the last button change not yet asked about; else the
// keys held now.
modifier_set shift_status();
// Seconds since midnight in steps of about 1/18.2 s, back to 0 at midnight.
float clock_seconds();
// A key waits in the keyboard buffer (read_key would give it).
bool key_waiting();
// This pass of the program's loop did nothing: nothing came, nothing was handled, and no key waits
// where the loop reads keys. Releases the time slice (int 2Fh, AX = 1680h): the machine sleeps
// until new input, bytes on a connection the program found empty, a signal, or a few
// milliseconds. Busy passes never call it, so they never wait.
void release_time_slice();

// --- software interrupts and memory -----------------------------------------------------------
// Loads the ten registers from `in` (DS or ES of own_data_segment: the program's own data
// segment), raises the interrupt and stores the returned registers in `out`.
void call_interrupt(int number, const register_block& in, register_block& out);
// The program's own data segment, and room in it that the program keeps for its whole run.
uint16_t data_segment();
uint16_t allocate_data(uint16_t bytes);
// Copies bytes into or out of memory at segment:offset.
void write_memory(uint16_t segment, uint16_t offset, const char* bytes, size_t count);
void read_memory(uint16_t segment, uint16_t offset, char* bytes, size_t count);

// --- date, files and messages -----------------------------------------------------------------
// The date and time of day, as DOS's get-date and get-time calls give them (local time).
struct date_time {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
date_time local_date_time();
// Whether something exists at `path` (a file, a folder).
bool file_exists(const std::string& path);
// A line for the user outside the emulated screen: on standard error, unless that is the terminal
// the frontend draws on (then nothing, so the screen is not disturbed).
void tell_user(const byte_string& line);
// The bytes of a small file that holds a secret (a password file), read into wiped-on-release
// memory. False, with the system's reason in `error` ("No such file or directory"), when it cannot
// be read; a file longer than `most_bytes` is read only that far and reported by its size.
bool read_secret_file(const std::string& path, size_t most_bytes, secret_bytes& contents,
                      size_t& file_size, std::string& error);
// Writes the screen as it stands to `path` as a PNG picture: a graphics mode at its own size
// (320x200, 640x480) through the current palette; the text screen at 640x400, each cell its glyph
// in the attribute's colours, 8x8 glyphs for 50 rows and 8x16 for 25 (the system's console
// fonts), the cursor drawn where it is shown. False, with the reason in `error` (the system's
// for the file, or the console font that is missing), when the picture cannot be written.
bool write_screen_png(const std::string& path, std::string& error);

// --- the program's end -------------------------------------------------------------------------
// Ends the program with the exit status, screen unchanged (throws end_of_run). A failure
// (exit_failure) is an end the user did not ask for; any other status one they did.
[[noreturn]] void end_program(int exit_status = exit_normal);
// The same for an end the user did not ask for whatever its status (the server went away).
[[noreturn]] void end_program_unasked(int exit_status);
// The run has ended (end_of_run was thrown): the software interrupts keep working, without the
// events or the end that the machine's service would bring, so the program can send its last
// messages on a connection before it closes. read_key gives nothing from now on.
void allow_last_calls();

}  // namespace platform
