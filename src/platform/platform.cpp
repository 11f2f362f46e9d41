#include "platform/platform.h"

#include <cassert>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/machine_binding.h"

namespace platform {

namespace {

pc::Machine* current = nullptr;  // not owned

pc::Machine& machine() {
    assert(current && "no machine bound to the platform services");
    return *current;
}

constexpr size_t longest_input_line = 255;
constexpr uint8_t key_enter = 13;
constexpr uint8_t key_backspace = 8;

// Rubs out the character before the cursor on the screen, for line editing.
void rub_out_previous_cell() {
    pc::TextScreen& text = machine().text();
    int row = text.cursor_row();
    int column = text.cursor_column();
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
    text.locate(row, column);
}

enum class number_reading { ok, not_a_number, out_of_range };

// A whole number, with blanks around it allowed and an optional sign.
number_reading read_whole_number(const byte_string& line, int32_t lowest, int32_t highest,
                                 int32_t& value) {
    size_t i = 0;
    const size_t end = line.find_last_not_of(' ');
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
    if (i > end) return number_reading::not_a_number;
    int64_t magnitude = 0;
    for (; i <= end; ++i) {
        const char c = line[i];
        if (c < '0' || c > '9') return number_reading::not_a_number;
        if (magnitude < (int64_t{1} << 40)) magnitude = magnitude * 10 + (c - '0');
    }
    const int64_t number = negative ? -magnitude : magnitude;
    if (number < lowest || number > highest) return number_reading::out_of_range;
    value = static_cast<int32_t>(number);
    return number_reading::ok;
}

}  // namespace

void bind_machine(pc::Machine* m) { current = m; }
pc::Machine* bound_machine() { return current; }

void print_line(const byte_string& text) {
    machine().text().write(text);
    machine().text().new_line();
}

void print_text(const byte_string& text) { machine().text().write(text); }

void print_number(int64_t number) { print_line(format_number(number) + " "); }

byte_string format_number(int64_t number) {
    // Built from the right in a buffer wide enough for any 64-bit number and its sign, then copied
    // once: cheaper than inserting at the front, and g++ 12 sees a false overlap (-Wrestrict) in
    // a string prepended to a temporary.
    char buffer[1 + std::numeric_limits<uint64_t>::digits10 + 1];
    char* first = std::end(buffer);
    // The magnitude, without overflow at the most negative value.
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    *--first = number < 0 ? '-' : ' ';
    return byte_string(first, std::end(buffer));
}

byte_string read_line(const byte_string& prompt) {
    print_text(prompt);
    byte_string line;
    for (;;) {
        const std::optional<pc::KeyCode> key = machine().read_key();
        if (!key || key->is_extended()) continue;
        const uint8_t c = key->character;
        if (c == key_enter) {
            machine().text().new_line();
            return line;
        }
        if (c == key_backspace) {
            if (!line.empty()) {
                line.pop_back();
                rub_out_previous_cell();
            }
            continue;
        }
        // Other control bytes would move the cursor or clear the screen: not part of a line.
        if (c < 32 || line.size() >= longest_input_line) continue;
        line.push_back(static_cast<char>(c));
        machine().text().write(c);
    }
}

int32_t read_integer(const byte_string& prompt, int32_t lowest, int32_t highest) {
    for (;;) {
        int32_t value = 0;
        switch (read_whole_number(read_line(prompt), lowest, highest, value)) {
            case number_reading::ok:
                return value;
            case number_reading::out_of_range:
                print_line("Overflow");
                [[fallthrough]];
            case number_reading::not_a_number:
                print_line("Redo from start");
                break;
        }
    }
}

int cursor_row() { return machine().text().cursor_row(); }
int cursor_column() { return machine().text().cursor_column(); }

void locate(int row, int column, int cursor_flag) {
    machine().text().locate(row, column);
    if (cursor_flag >= 0) machine().text().set_cursor_visible(cursor_flag != 0);
}

void clear_screen() {
    machine().text().clear();
    machine().vga().clear();
}

void set_colour(int foreground, int background) {
    machine().text().set_attribute(
        static_cast<uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4)));
}

void set_screen_mode(int mode) {
    pc::Machine& m = machine();
    switch (mode) {
        case 13:
            m.vga().set_mode(pc::VideoMode::mode13);
            break;
        case 12:
            m.vga().set_mode(pc::VideoMode::mode12);
            break;
        default:
            m.vga().set_mode(pc::VideoMode::text);
            break;
    }
    // A mode set clears the screen, as the BIOS does.
    m.text().reset(25);
}

void set_text_size(int columns, int rows) {
    (void)columns;  // the text modes are 80 columns wide
    machine().vga().set_mode(pc::VideoMode::text);
    machine().text().reset(rows == 50 ? 50 : 25);
}

void plot(int x, int y, int colour) { machine().vga().plot(x, y, static_cast<uint8_t>(colour)); }

void plot_row(int32_t x, int32_t y, const uint8_t* colours, size_t count) {
    machine().vga().plot_row(x, y, {colours, count});
}

void set_palette(int index, int red, int green, int blue) {
    machine().vga().set_palette(index, {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                        static_cast<uint8_t>(blue)});
}

void beep() { machine().beep(); }

byte_string read_key() {
    const std::optional<pc::KeyCode> key = machine().read_key();
    if (!key) return {};
    if (key->is_extended()) return byte_string{'\0', static_cast<char>(key->scan)};
    return byte_string(1, static_cast<char>(key->character));
}

float clock_seconds() { return machine().clock().seconds_since_midnight(); }

void note_progress() { machine().note_activity(); }

void call_interrupt(int number, const register_block& in, register_block& out) {
    machine().call_interrupt(static_cast<uint8_t>(number), in, out);
}

uint16_t data_segment() { return pc::Machine::program_segment; }

uint16_t allocate_data(uint16_t bytes) { return machine().allocate(bytes); }

void write_memory(uint16_t segment, uint16_t offset, const char* bytes, size_t count) {
    if (count) std::memcpy(machine().memory_at(segment, offset, count), bytes, count);
}

void read_memory(uint16_t segment, uint16_t offset, char* bytes, size_t count) {
    if (count) std::memcpy(bytes, machine().memory_at(segment, offset, count), count);
}

void end_program(int exit_status) { throw end_of_run{exit_status}; }

}  // namespace platform
