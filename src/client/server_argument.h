#pragma once
// The server as the command line names it, the way other VNC viewers take it:
//
//   HOST             port 5900
//   HOST:N           display N, port 5900 + N; a number of 100 or more is the port itself
//   HOST::PORT       the port
//   [IPv6]  [IPv6]:N  [IPv6]::PORT   the same for an IPv6 address, which goes in brackets
//   :N               display N on this machine
//
// The host before "::" is never empty ("::5900" would read as an IPv6 address), and an IPv6
// address without brackets is refused where its colons would read as a display or a port.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace client {

struct server_argument {
    std::string host;   // as given, brackets taken off; empty: this machine
    uint16_t port = 0;  // 1 to 65535
};

// The server, or the problem with the text as one phrase for a usage error
// ("no port after '::' in desk::").
std::variant<server_argument, std::string> parse_server_argument(std::string_view text);

}  // namespace client
