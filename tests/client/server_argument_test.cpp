// The server on the command line, every form other viewers take and every way it can be wrong.

#include "client/server_argument.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

namespace {

using client::parse_server_argument;
using client::server_argument;

// Each row goes through the parser, which returns a variant: the parsed server, or a string
// telling the problem. One colon with a number up to 99 adds it to 5900, so desk:99 is 5999, while
// desk:100 is port 100 itself. Two colons take the number as the port whatever its size. Leading
// zeros don't change the value: desk:007 reads as 7 and gives 5907.
TEST(ServerArgument, EveryFormGivesItsHostAndPort) {
    struct Case {
        std::string_view text;
        std::string host;
        uint16_t port;
    };
    const Case cases[] = {
        {"desk", "desk", 5900},
        {"desk.example.org", "desk.example.org", 5900},
        {"10.0.0.7", "10.0.0.7", 5900},
        {"desk:0", "desk", 5900},
        {"desk:1", "desk", 5901},
        {"desk:99", "desk", 5999},          // the last display number
        {"desk:100", "desk", 100},          // from 100 on: the port itself
        {"desk:5901", "desk", 5901},
        {"desk:65535", "desk", 65535},
        {"desk:007", "desk", 5907},
        {"desk::5999", "desk", 5999},
        {"desk::1", "desk", 1},
        {"desk::80", "desk", 80},           // a port, however small
        {"fe80::1", "fe80", 1},             // a bare IPv6 address reads as HOST::PORT, as elsewhere
        {"[::1]", "::1", 5900},
        {"[::1]:1", "::1", 5901},
        {"[::1]::5999", "::1", 5999},
        {"[fe80::1%eth0]:3", "fe80::1%eth0", 5903},
        {"[desk]:2", "desk", 5902},
        {":2", "", 5902},                   // this machine
        {":5901", "", 5901},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_server_argument(c.text);
        const server_argument* server = std::get_if<server_argument>(&parsed);
        // get_if gives null when the variant holds the problem text, and the assertion then stops
        // the test before server is dereferenced. The std::get in the message is evaluated only on
        // that failure, when the string is the alternative held; on success it would throw.
        ASSERT_NE(server, nullptr) << c.text << ": " << std::get<std::string>(parsed);
        EXPECT_EQ(server->host, c.host) << c.text;
        EXPECT_EQ(server->port, c.port) << c.text;
    }
}

// The problem is compared in full, so any change of wording in the parser has to be made here too.
// The twenty-digit port is larger than 64 bits can hold, yet must give the same range message as
// 65536, with its digits as typed, rather than wrap round to some port that passes.
TEST(ServerArgument, WhatCannotBeReadIsSaid) {
    struct Case {
        std::string_view text;
        std::string problem;
    };
    // Shared by two shapes of message: added after "; " when the host before '::' is missing, and
    // put first, before " in ", when the colons fit no form.
    const std::string brackets = "an IPv6 address goes in brackets, as [::1]:1 or [::1]::5901";
    const Case cases[] = {
        {"", "SERVER is empty"},
        {"desk:", "no display number after ':' in desk:"},
        {"desk::", "no port after '::' in desk::"},
        {":", "no display number after ':' in :"},
        {"desk:abc", "abc is no display number in desk:abc"},
        {"desk:-1", "-1 is no display number in desk:-1"},
        {"desk:1x", "1x is no display number in desk:1x"},
        {"desk::abc", "abc is no port number in desk::abc"},
        {"desk::0", "port 0 is not from 1 to 65535 in desk::0"},
        {"desk::65536", "port 65536 is not from 1 to 65535 in desk::65536"},
        {"desk:65536", "port 65536 is not from 1 to 65535 in desk:65536"},
        {"desk:99999999999999999999", "port 99999999999999999999 is not from 1 to 65535 in desk:99999999999999999999"},
        {"::5900", "no host before '::' in ::5900; " + brackets},
        {"::1", "no host before '::' in ::1; " + brackets},
        {"2001:db8::1", brackets + " in 2001:db8::1"},
        {"desk:1:2", brackets + " in desk:1:2"},
        {"[::1", "no ']' closes the address in [::1"},
        {"[]:1", "no address between '[' and ']' in []:1"},
        {"[::1]5900", "':' or '::' must follow ']' in [::1]5900"},
        {"[::1]:", "no display number after ':' in [::1]:"},
        {"[::1]::", "no port after '::' in [::1]::"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_server_argument(c.text);
        const std::string* problem = std::get_if<std::string>(&parsed);
        ASSERT_NE(problem, nullptr) << '"' << c.text << "\" was accepted";
        EXPECT_EQ(*problem, c.problem) << c.text;
    }
}

}  // namespace
