/*
 * Turns the server text of a command line into a host and a port, or into a phrase saying what is
 * wrong with it. The text is first split into the host and a rest that is either empty or starts
 * with a colon, at the closing bracket or else at the first colon. The rest then settles the port:
 * nothing means the default, two colons a literal port, one colon a display number or a port. The
 * work depends on the text alone and keeps no state.
 */
#include "client/server_argument.h"

#include <algorithm>
#include <optional>

namespace client {

namespace {

constexpr uint32_t first_display_port = 5900;
// Display numbers below this add to 5900; from it on the number is the port.
constexpr uint32_t first_port_number = 100;
constexpr uint32_t last_port = 65535;

// A run of decimal digits and nothing else; the value is held just above the last port, so a long
// run cannot overflow.
std::optional<uint32_t> read_number(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        // With 655360, the value reaches 65536 after five digits or so, and the next step gives at
        // most 655369, which is cut back to 65536 and still counts as out of range.
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), last_port + 1);
    }
    return value;
}

// Takes the digits as typed, since the parsed value is capped: 70000 would be reported as 65536.
std::string out_of_range(std::string_view number) {
    return "port " + std::string(number) + " is not from 1 to 65535";
}

}  // namespace

std::variant<server_argument, std::string> parse_server_argument(std::string_view text) {
    if (text.empty()) return std::string("SERVER is empty");
    const std::string in = " in " + std::string(text);
    const std::string brackets_hint = "an IPv6 address goes in brackets, as [::1]:1 or [::1]::5901";

    server_argument server;
    std::string_view rest;  // what follows the host: empty, ":N" or "::PORT"
    if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return "no ']' closes the address" + in;
        server.host = text.substr(1, close - 1);
        if (server.host.empty()) return "no address between '[' and ']'" + in;
        rest = text.substr(close + 1);
        // The port code below drops one or two leading characters unseen, so a rest that is not
        // empty has to start with a colon.
        if (!rest.empty() && rest.front() != ':') return "':' or '::' must follow ']'" + in;
    } else {
        const size_t colon = text.find(':');
        // Without a colon the count is npos, which takes the whole text as the host and leaves the
        // rest empty.
        server.host = text.substr(0, colon);
        if (colon != std::string_view::npos) rest = text.substr(colon);
    }

    if (rest.empty()) {
        server.port = first_display_port;
    } else if (rest.starts_with("::")) {
        const std::string_view number = rest.substr(2);
        if (server.host.empty()) return "no host before '::'" + in + "; " + brackets_hint;
        if (number.empty()) return "no port after '::'" + in;
        if (number.find(':') != std::string_view::npos) return brackets_hint + in;
        const std::optional<uint32_t> port = read_number(number);
        if (!port) return std::string(number) + " is no port number" + in;
        if (*port == 0 || *port > last_port) return out_of_range(number) + in;
        server.port = static_cast<uint16_t>(*port);
    } else {
        const std::string_view number = rest.substr(1);
        if (number.empty()) return "no display number after ':'" + in;
        // An address without brackets ends up here: 2001:db8::1 splits into host 2001 and number
        // db8::1, whose colons give it away.
        if (number.find(':') != std::string_view::npos) return brackets_hint + in;
        const std::optional<uint32_t> display = read_number(number);
        if (!display) return std::string(number) + " is no display number" + in;
        // Display 0 gives 5900 and 99 gives 5999, while 100 is port 100; so zero needs no refusal
        // here, unlike after two colons.
        if (*display < first_port_number) {
            server.port = static_cast<uint16_t>(first_display_port + *display);
        } else if (*display <= last_port) {
            server.port = static_cast<uint16_t>(*display);
        } else {
            return out_of_range(number) + in;
        }
    }
    return server;
}

}  // namespace client
