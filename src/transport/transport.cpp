// The resident TCP driver's calls. Every call sets only the registers its function needs in the
// one input block and leaves the rest as the previous call left them: the driver sees exactly the
// register picture a program that shares one block between all calls would hand it.

#include "transport/transport.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace transport {
namespace {

// Raises the driver's interrupt with the shared blocks; the whole output block is replaced.
void call_driver(int interrupt_number) {
    platform::call_interrupt(interrupt_number, driver.input, driver.output);
}

// The two transfer areas live in the program's data segment for the whole run. They are taken on
// the first read or write, which is also when ES first receives the data segment.
void ensure_areas() {
    if (driver.read_area == 0) driver.read_area = platform::allocate_data(area_size);
    if (driver.write_area == 0) driver.write_area = platform::allocate_data(area_size);
}

uint16_t ticks_pattern() { return static_cast<uint16_t>(driver.driver_timeout_ticks); }

uint8_t error_code() { return static_cast<uint8_t>(driver.output.dx & 0xFF); }

// The handle of an open just answered, noting why it failed when it did.
uint16_t take_open_answer() {
    const uint16_t handle = driver.output.bx;
    const uint16_t cause = driver.output.ax;
    if (handle != 0) {
        driver.open_cause = cause_none;
    } else {
        // A driver that fails without naming a cause, or names one unknown here, still failed.
        driver.open_cause = cause > cause_none && cause <= cause_other ? cause : cause_other;
    }
    return handle;
}

// One part of an address: blanks at its start, an optional sign, decimal digits and an optional
// fraction after a decimal point; the reading stops at the first character that cannot continue
// the number, and a part without digits reads as 0. The value is taken to the nearest whole
// number, an exact half going to the even one, decided on the decimal digits themselves so that no
// binary rounding moves a value across a half. Returns -1 for a value outside 0 to 255.
int read_address_part(std::string_view part) {
    size_t at = 0;
    while (at < part.size() && part[at] == ' ') ++at;
    bool negative = false;
    if (at < part.size() && (part[at] == '+' || part[at] == '-')) {
        negative = part[at] == '-';
        ++at;
    }
    auto is_digit = [&](size_t i) { return i < part.size() && part[i] >= '0' && part[i] <= '9'; };
    // Saturates far above 255, so a long run of digits cannot overflow.
    long whole = 0;
    for (; is_digit(at); ++at) whole = std::min(whole * 10 + (part[at] - '0'), 100000L);

    // Only the fraction's relation to one half matters: below, exactly, or above.
    int against_half = -1;
    if (at < part.size() && part[at] == '.') {
        ++at;
        if (is_digit(at)) {
            const int first = part[at] - '0';
            ++at;
            bool rest_nonzero = false;
            for (; is_digit(at); ++at) rest_nonzero = rest_nonzero || part[at] != '0';
            if (first > 5 || (first == 5 && rest_nonzero)) {
                against_half = 1;
            } else if (first == 5) {
                against_half = 0;
            }
        }
    }
    long rounded = whole;
    if (against_half > 0 || (against_half == 0 && whole % 2 == 1)) ++rounded;
    if (negative && rounded != 0) return -1;  // -0.4 and -0.5 come out as 0, anything else is below
    if (rounded > 255) return -1;
    return static_cast<int>(rounded);
}

}  // namespace

void set_driver_timeout(int16_t seconds) {
    // seconds x 18.2 with the fraction dropped, kept inside the signed 16-bit field: a longer time
    // than it can hold becomes the longest it can.
    const int32_t ticks = int32_t{seconds} * 182 / 10;
    driver.driver_timeout_ticks = static_cast<int16_t>(std::clamp<int32_t>(ticks, -32768, 32767));
}

int16_t drv_info(int16_t interrupt_number) {
    const uint16_t number =
        interrupt_number == 0 ? default_driver_interrupt : static_cast<uint16_t>(interrupt_number);
    driver.input.ax = fn_info;
    call_driver(number);
    if (driver.output.ax != 0) return 0;
    driver.driver_interrupt = number;
    return 1;
}

void drv_poll() {
    driver.input.ax = fn_poll;
    driver.input.dx = 0;
    call_driver(driver.driver_interrupt);
}

uint16_t tcp_open(const byte_string& address, int16_t port) {
    // Text that gives no four bytes from 0 to 255 is handed on as 0.0.0.0, an address no driver
    // connects to: the open then fails the way any refused open does, and the caller's wait for
    // the server's first bytes ends the program.
    byte_string bytes = parse_dotted_address(address);
    if (bytes.size() != 4) bytes.assign(4, '\0');
    auto byte_at = [&](size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(bytes[i])); };

    driver.input.ax = fn_open;
    driver.input.bx = 0;
    driver.input.cx = static_cast<uint16_t>(port);
    driver.input.dx = ticks_pattern();
    driver.input.di = static_cast<uint16_t>(byte_at(0) | byte_at(1) << 8);
    driver.input.si = static_cast<uint16_t>(byte_at(2) | byte_at(3) << 8);
    call_driver(driver.driver_interrupt);
    return take_open_answer();
}

uint16_t tcp_open_by_name(const byte_string& name, int16_t port) {
    // No driver could find such a name, and a cut one could be another host's.
    if (name.size() > longest_host_name || name.find('\0') != byte_string::npos) {
        driver.open_cause = cause_name_not_found;
        return 0;
    }
    ensure_areas();
    const uint16_t segment = platform::data_segment();
    const byte_string terminated = name + '\0';
    platform::write_memory(segment, driver.write_area, terminated.data(), terminated.size());
    driver.input.ax = fn_open_by_name;
    driver.input.bx = 0;
    driver.input.cx = static_cast<uint16_t>(port);
    driver.input.dx = ticks_pattern();
    driver.input.es = segment;
    driver.input.di = driver.write_area;
    call_driver(driver.driver_interrupt);
    return take_open_answer();
}

byte_string tcp_peer_address(uint16_t handle) {
    ensure_areas();
    driver.input.ax = fn_peer_address;
    driver.input.bx = handle;
    driver.input.cx = area_size;
    driver.input.es = platform::data_segment();
    driver.input.di = driver.read_area;
    call_driver(driver.driver_interrupt);
    // A length that leaves no room for the 0 byte cannot be a whole address in the area.
    const uint16_t length = driver.output.ax;
    if (error_code() != 0 || length == 0 || length >= area_size) return {};
    byte_string text(length, '\0');
    platform::read_memory(driver.input.es, driver.read_area, text.data(), length);
    return text;
}

void tcp_close(uint16_t handle) {
    driver.input.ax = fn_close;
    driver.input.bx = handle;
    driver.input.dx = 0;
    call_driver(driver.driver_interrupt);
}

byte_string tcp_read(uint16_t handle) {
    ensure_areas();
    driver.input.ax = fn_read;
    driver.input.bx = handle;
    driver.input.cx = area_size;
    driver.input.dx = ticks_pattern();
    driver.input.es = platform::data_segment();
    driver.input.di = driver.read_area;
    call_driver(driver.driver_interrupt);

    // A count beyond the area, including 32768 to 65535 (negative as a signed number), cannot be
    // true of a driver that was handed 4096 bytes: the whole area is the most the call can have
    // brought.
    const size_t count = std::min<size_t>(driver.output.ax, area_size);
    byte_string received(count, '\0');
    if (count > 0) platform::read_memory(driver.input.es, driver.read_area, received.data(), count);
    return received;
}

void tcp_write(uint16_t handle, const byte_string& data) {
    ensure_areas();
    // Callers send at most the area's size in one call (longer messages, such as a ClientCutText,
    // go in pieces of it); anything beyond would overrun the area, so it is cut.
    const size_t count = std::min<size_t>(data.size(), area_size);
    const uint16_t segment = platform::data_segment();
    platform::write_memory(segment, driver.write_area, data.data(), count);
    driver.input.ax = fn_write;
    driver.input.bx = handle;
    driver.input.cx = static_cast<uint16_t>(count);
    driver.input.dx = ticks_pattern();
    driver.input.es = segment;
    driver.input.di = driver.write_area;
    call_driver(driver.driver_interrupt);
}

int tcp_state(uint16_t handle) {
    driver.input.ax = fn_state;
    driver.input.bx = handle;
    call_driver(driver.driver_interrupt);
    return driver.output.dx >> 8;
}

wait_timer::wait_timer() : start_(platform::clock_seconds()) {}

bool wait_timer::passed(int16_t seconds) {
    const float now = platform::clock_seconds();
    if (now < start_) start_ = now;
    return now - start_ > static_cast<float>(seconds);
}

byte_string receive_for(uint16_t handle, int16_t seconds, int32_t minimum_length) {
    wait_timer timer;
    byte_string gathered;
    for (;;) {
        const byte_string more = tcp_read(handle);
        if (!more.empty()) {
            gathered += more;
            if (static_cast<int64_t>(gathered.size()) >= minimum_length) return gathered;
        }
        if (timer.passed(seconds)) return gathered;
        if (more.empty()) platform::release_time_slice();
    }
}

byte_string parse_dotted_address(const byte_string& text) {
    byte_string bytes;
    std::string_view rest = text;
    for (int part = 0; part < 3; ++part) {
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos) return {};
        const int value = read_address_part(rest.substr(0, dot));
        if (value < 0) return {};
        bytes += static_cast<char>(value);
        rest.remove_prefix(dot + 1);
    }
    // The fourth part is all that is left, so it may carry a fraction ("1.2.3.4.5" ends in 4.5).
    const int value = read_address_part(rest);
    if (value < 0) return {};
    bytes += static_cast<char>(value);
    return bytes;
}

bool is_dotted_quad(const byte_string& text) {
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        const size_t digits_start = at;
        int value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            value = std::min(value * 10 + (text[at] - '0'), 256);  // held above 255, never overflows
        }
        if (at == digits_start || value > 255) return false;
    }
    return at == text.size();
}

}  // namespace transport
