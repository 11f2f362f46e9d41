#include "platform/platform.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "common/bios_keys.h"
#include "pc/keyboard_service.h"
#include "pc/multiplex_service.h"
#include "platform/machine_binding.h"

namespace platform {

namespace {

pc::Machine* current = nullptr;  // not owned

// The assert disappears in builds with NDEBUG, so binding a machine first is a precondition and
// not something callers can test by calling this.
pc::Machine& machine() {
    assert(current && "no machine bound to the platform services");
    return *current;
}

constexpr size_t longest_input_line = 255;
constexpr uint8_t key_enter = 13;
constexpr uint8_t key_backspace = 8;
constexpr uint8_t key_escape = bios::escape.character;

// Rubs out the character before the cursor on the screen, for line editing.
void rub_out_previous_cell() {
    pc::TextScreen& text = machine().text();
    int row = text.cursor_row();
    int column = text.cursor_column();
    // With a wrap pending, the last character is in column 80, under the cursor itself, so the
    // position is already right. Otherwise it is one cell back, which from column 1 means column
    // 80 of the row above.
    if (!text.wrap_pending()) {
        if (column > 1) {
            --column;
        } else if (row > 1) {
            --row;
            column = pc::TextScreen::columns;
        } else {
            return;
        }
    }
    text.locate(row, column);
    text.write(static_cast<uint8_t>(' '));
    // Writing the blank moved the cursor on, or set the pending wrap in column 80; locating again
    // undoes both.
    text.locate(row, column);
}

enum class number_reading { ok, not_a_number, out_of_range };

// A whole number, with blanks around it allowed and an optional sign.
number_reading read_whole_number(const byte_string& line, int32_t lowest, int32_t highest,
                                 int32_t& value) {
    size_t i = 0;
    const size_t end = line.find_last_not_of(' ');
    // An empty or all-blank line reads as 0 without being held to the range. Past this point a
    // non-blank character exists, so the skipping of leading blanks must stop.
    if (end == byte_string::npos) {
        value = 0;
        return number_reading::ok;
    }
    while (line[i] == ' ') ++i;
    bool negative = false;
    if (line[i] == '+' || line[i] == '-') {
        negative = line[i] == '-';
        ++i;
    }
    // Nothing follows the sign, as in a lone "-". Blanks between sign and digits are refused too,
    // by the digit test in the loop.
    if (i > end) return number_reading::not_a_number;
    int64_t magnitude = 0;
    for (; i <= end; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return number_reading::not_a_number;
        // Growth stops once the magnitude reaches 2^40, so even 255 digits cannot overflow 64
        // bits. Such a value is already outside any int32_t range and is reported as out_of_range,
        // while the remaining characters are still checked for being digits.
        if (magnitude < (int64_t{1} << 40)) magnitude = magnitude * 10 + (c - '0');
    }
    const int64_t number = negative ? -magnitude : magnitude;
    if (number < lowest || number > highest) return number_reading::out_of_range;
    value = static_cast<int32_t>(number);
    return number_reading::ok;
}

}  // namespace

// Only the pointer is kept, so the machine must outlive its use here or be replaced by binding
// another or nullptr.
void bind_machine(pc::Machine* m) { current = m; }
pc::Machine* bound_machine() { return current; }

void print_line(const byte_string& text) {
    machine().text().write(text);
    machine().text().new_line();
}

void print_text(const byte_string& text) { machine().text().write(text); }

// The sign position and the trailing blank are both printed: 5 appears as " 5 " and -5 as "-5 ".
void print_number(int64_t number) { print_line(format_number(number) + " "); }

byte_string format_number(int64_t number) {
    // Built from the right in a buffer wide enough for any 64-bit number and its sign, then copied
    // once: cheaper than inserting at the front, and g++ 12 sees a false overlap (-Wrestrict) in
    // a string prepended to a temporary.
    char buffer[1 + std::numeric_limits<uint64_t>::digits10 + 1];
    // The buffer holds 21 characters: digits10 is 19 for uint64_t, one more makes the 20 digits
    // its largest value needs, and one is for the sign or blank.
    char* first = std::end(buffer);
    // The magnitude, without overflow at the most negative value.
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    // The body runs at least once, so that 0 still gets its digit.
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    *--first = number < 0 ? '-' : ' ';
    return byte_string(first, std::end(buffer));
}

namespace {

bool is_quit_key(const pc::KeyCode& key) {
    return key == bios::alt_f10 || key == bios::ctrl_c;
}

// The line editor behind every prompt: typed bytes 32 to 255 are added and shown (as `echo`
// when it is not 0), Backspace rubs out, Enter ends the line. With `quit_keys`, Escape, Alt+F10
// and Ctrl+C end it too; without, they are ignored like every other control or extended key.
template <typename Line>
line_end edit_line(Line& line, bool quit_keys, char echo) {
    for (;;) {
        const std::optional<pc::KeyCode> key = machine().read_key();
        if (!key) {
            if (quit_keys && input_ended()) return line_end::input_ended;
            release_time_slice();
            continue;
        }
        if (quit_keys && is_quit_key(*key)) return line_end::quit;
        if (key->is_extended()) continue;
        const uint8_t c = key->character;
        // Ctrl or Alt with a character key (Ctrl+1, Alt+.) types nothing, as on a PC: a window
        // hands such keys over for the server's sake.
        if (c >= 32 && (machine().shown_modifier_keys() & (pc::modifier_key::ctrl | pc::modifier_key::alt))) {
            continue;
        }
        if (c == key_enter) {
            machine().text().new_line();
            return line_end::enter;
        }
        if (quit_keys && c == key_escape) return line_end::escape;
        if (c == key_backspace) {
            if (!line.empty()) {
                line.pop_back();
                rub_out_previous_cell();
            }
            continue;
        }
        // Other control bytes would move the cursor or clear the screen: not part of a line.
        if (c < 32 || line.size() >= longest_input_line) continue;
        line.push_back(static_cast<std::remove_reference_t<decltype(line[0])>>(c));
        machine().text().write(echo != 0 ? static_cast<uint8_t>(echo) : c);
    }
}

}  // namespace

byte_string read_line(const byte_string& prompt) {
    print_text(prompt);
    byte_string line;
    edit_line(line, false, 0);
    return line;
}

// Text typed before a quit key stays in input.text, so callers should look at input.end before
// using it.
line_input read_line_or_quit(const byte_string& prompt) {
    print_text(prompt);
    line_input input;
    input.end = edit_line(input.text, true, 0);
    return input;
}

// Characters go straight into input.text without passing through an ordinary byte_string, and the
// screen receives an asterisk for each.
secret_input read_secret_line(const byte_string& prompt) {
    print_text(prompt);
    secret_input input;
    input.end = edit_line(input.text, true, '*');
    return input;
}

namespace {

// The prompt again until the line is a whole number in range (or, with quit keys, until one of
// them ends the input).
integer_input read_integer_with(const byte_string& prompt, int32_t lowest, int32_t highest,
                                bool quit_keys) {
    for (;;) {
        print_text(prompt);
        byte_string line;
        const line_end end = edit_line(line, quit_keys, 0);
        // The 0 returned here is only a filler; end tells the caller that no number was entered.
        if (end != line_end::enter) return {0, end};
        int32_t value = 0;
        switch (read_whole_number(line, lowest, highest, value)) {
            case number_reading::ok:
                return {value, line_end::enter};
            case number_reading::out_of_range:
                // A number out of range prints both messages, malformed text only the second;
                // either way the prompt is shown again.
                print_line("Overflow");
                [[fallthrough]];
            case number_reading::not_a_number:
                print_line("Redo from start");
                break;
        }
    }
}

}  // namespace

int32_t read_integer(const byte_string& prompt, int32_t lowest, int32_t highest) {
    // Without quit keys edit_line returns only on Enter, so the end result carries no news and can
    // be dropped.
    return read_integer_with(prompt, lowest, highest, false).value;
}

integer_input read_integer_or_quit(const byte_string& prompt, int32_t lowest, int32_t highest) {
    return read_integer_with(prompt, lowest, highest, true);
}

int cursor_row() { return machine().text().cursor_row(); }
int cursor_column() { return machine().text().cursor_column(); }

void locate(int row, int column, int cursor_flag) {
    machine().text().locate(row, column);
    // A negative flag leaves the cursor's visibility as it was; 0 hides it and a positive value
    // shows it.
    if (cursor_flag >= 0) machine().text().set_cursor_visible(cursor_flag != 0);
}

void clear_screen() {
    machine().text().clear();
    machine().vga().clear();
}

void set_colour(int foreground, int background) {
    // The foreground keeps four bits and the background three: 15 on 1 gives 0x1F. Cells already
    // drawn keep their colours; only later writes and blanks use the new attribute.
    machine().text().set_attribute(
        static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4)));
}

void set_screen_mode(int mode) {
    pc::Machine& m = machine();
    switch (mode) {
        case screen_mode_320x200x256:
            m.vga().set_mode(pc::VideoMode::mode13);
            break;
        case screen_mode_640x480x16:
            m.vga().set_mode(pc::VideoMode::mode12);
            break;
        // An unknown mode number also ends in text mode.
        case screen_mode_text:
        default:
            m.vga().set_mode(pc::VideoMode::text);
            break;
    }
    // A mode set clears the screen, as the BIOS does.
    m.text().reset(25);
}

void set_text_size([[maybe_unused]] int columns, int rows) {
    // The caller names the width it lays its text out for; the screen has no other.
    assert(columns == pc::TextScreen::columns && "the text modes are 80 columns wide");
    machine().vga().set_mode(pc::VideoMode::text);
    machine().text().reset(rows == 50 ? 50 : 25);
}

// The colour is cut to its low eight bits, so 256 becomes 0, before the mode's own mask applies.
void plot(int x, int y, int colour) { machine().vga().plot(x, y, static_cast<uint8_t>(colour)); }

void plot_row(int32_t x, int32_t y, const uint8_t* colours, size_t count) {
    machine().vga().plot_row(x, y, {colours, count});
}

void copy_screen_area(int32_t x, int32_t y, int32_t width, int32_t height, int32_t to_x, int32_t to_y) {
    pc::Machine& m = machine();
    if (m.vga().mode() == pc::VideoMode::text) {
        // The text screen takes row before column, hence y before x. Positions here are cells
        // counted from 1, while copy_area below takes pixels counted from 0.
        m.text().copy_cells(y, x, width, height, to_y, to_x);
    } else {
        m.vga().copy_area(x, y, width, height, to_x, to_y);
    }
}

void set_palette(int index, int red, int green, int blue) {
    // Components wrap instead of saturating: the casts keep eight bits and the palette then six,
    // so 64 ends up as 0 and not as 63.
    machine().vga().set_palette(index, {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                        static_cast<uint8_t>(blue)});
}

void beep() { machine().beep(); }

void set_title(const byte_string& utf8) { machine().set_title(utf8); }

bool toggle_full_screen() { return machine().toggle_full_screen(); }

void offer_clipboard(const byte_string& utf8) { machine().offer_clipboard(utf8); }

std::optional<byte_string> read_clipboard() { return machine().read_clipboard(); }

std::optional<byte_string> take_pasted_text() { return machine().take_paste(); }

std::optional<key_code> read_key() { return machine().read_key(); }

bool input_ended() { return machine().input_ended() && machine().keyboard().empty(); }

modifier_set shift_status() {
    using namespace keyboard_service;
    // CX cleared: a service without the Super extension leaves it so, and no Super key is seen.
    const register_block in{static_cast<uint16_t>(fn_extended_shift_status << 8)};
    register_block out{};
    machine().call_interrupt(interrupt_number, in, out);
    return modifiers_of(out.ax, out.cx);
}

float clock_seconds() { return machine().clock().seconds_since_midnight(); }

bool key_waiting() { return !machine().keyboard().empty(); }

void release_time_slice() {
    const register_block in{pc::release_time_slice_call};
    register_block out{};
    machine().call_interrupt(pc::multiplex_vector, in, out);
}

void call_interrupt(int number, const register_block& in, register_block& out) {
    machine().call_interrupt(static_cast<uint8_t>(number), in, out);
}

uint16_t data_segment() { return pc::Machine::program_segment; }

uint16_t allocate_data(uint16_t bytes) { return machine().allocate(bytes); }

void write_memory(uint16_t segment, uint16_t offset, const char* bytes, size_t count) {
    // A count of 0 returns without asking for an address, so bytes may then be null, which memcpy
    // would not allow.
    if (count) std::memcpy(machine().memory_at(segment, offset, count), bytes, count);
}

void read_memory(uint16_t segment, uint16_t offset, char* bytes, size_t count) {
    if (count) std::memcpy(bytes, machine().memory_at(segment, offset, count), count);
}

date_time local_date_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. This
    // is the host's clock, whereas clock_seconds asks the machine's.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

bool file_exists(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing. Any failure gives false, including a directory that may not be searched.
    return ::lstat(path.c_str(), &status) == 0;
}

void tell_user(const byte_string& line) { machine().tell_user(line); }

// Reading stops at most_bytes without an error; the caller spots a longer file through file_size.
// With a limit of 100, a file of 150 bytes gives 100 bytes of contents, a file_size of 150 and
// true. error is written only on failure.
bool read_secret_file(const std::string& path, size_t most_bytes, secret_bytes& contents,
                      size_t& file_size, std::string& error) {
    contents.wipe();
    file_size = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat status {};
    // Checking the open descriptor, not the path, ensures that the file examined is the one read,
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return false;
    }
    file_size = static_cast<size_t>(status.st_size);
    uint8_t byte = 0;
    while (contents.size() < most_bytes) {
        // One byte at a time passes through a local variable, so no larger buffer outside contents
        // holds the secret.
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) {
            contents.push_back(byte);
            continue;
        }
        // A signal interrupted the read before any data arrived, so it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The message is taken first, since the calls that follow may change errno. The part
            // already read is then wiped, so a failure never leaves half a secret behind.
            error = std::strerror(errno);
            contents.wipe();
            ::close(fd);
            return false;
        }
        break;
    }
    byte = 0;
    ::close(fd);
    return true;
}

// Control does not return to the caller. The second field is true here only for exit_failure,
// while end_program_unasked sets it for every status.
void end_program(int exit_status) { throw end_of_run{exit_status, exit_status == exit_failure}; }

void end_program_unasked(int exit_status) { throw end_of_run{exit_status, true}; }

void allow_last_calls() { machine().allow_calls_after_end(); }

}  // namespace platform
