// The built program given its server on the command line (HOST:N as a port, HOST::PORT, [IPv6]::PORT,
// a host name) against a scripted RFB server on this machine, and the opens that fail: a refused
// port and a name the resolver refuses are told in one line at once, with status 1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "support/farewell_text.h"
#include "support/program_process.h"
#include "support/rfb_messages.h"
#include "support/scripted_rfb_server.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The opening (version, ClientInit), then SetPixelFormat and SetEncodings once the report is up,
// then the two update requests once a mode is chosen.
constexpr std::size_t opening_bytes = 12 + 1;
constexpr std::size_t settings_bytes = 20 + 8;
constexpr std::size_t requests_bytes = 2 * 10;

// A failed open ends at once; the greeting wait it no longer falls into takes 10 seconds.
constexpr auto sooner_than_the_greeting_wait = 5s;

std::vector<Step> opening_then_wait() {
  return {Step::send(rfb_greeting()), Step::wait_until_received(12), Step::send(security_type(1)),
          Step::wait_until_received(opening_bytes), Step::send(server_init(96, 60, 8, "named")),
          Step::wait_for_release(), Step::send(bell()), Step::close()};
}

// A port on 127.0.0.1 that is bound but not listened on, so every connection to it is refused.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

struct ServerForm {
  std::string name;
  std::string (*argument)(std::uint16_t port);
  ScriptedRfbServer::Loopback on;
};

// Each form reaches the report and the menu without a key typed for the prompts; Escape at the
// menu leaves the screen as it is. (The menu has scrolled the address prompt's row away; the
// failures below show it.)
TEST(ServerOnTheCommandLine, EachFormReachesTheMenuWithThePromptsAnswered) {
  const ServerForm forms[] = {
      // A number of 100 or more after one colon is the port itself.
      {"dotted_display_as_port", [](std::uint16_t p) { return "127.0.0.1:" + std::to_string(p); },
       ScriptedRfbServer::Loopback::ipv4},
      {"localhost_port", [](std::uint16_t p) { return "localhost::" + std::to_string(p); },
       ScriptedRfbServer::Loopback::ipv4},
      {"ipv6_port", [](std::uint16_t p) { return "[::1]::" + std::to_string(p); },
       ScriptedRfbServer::Loopback::ipv6},
  };
  for (const ServerForm& form : forms) {
    SCOPED_TRACE(form.name);
    if (form.on == ScriptedRfbServer::Loopback::ipv6 && !ScriptedRfbServer::ipv6_loopback_available()) {
      std::cout << "[ skipped  ] " << form.name << ": this machine has no IPv6 loopback address\n";
      continue;
    }
    ScriptedRfbServer server(opening_then_wait(), form.on);
    ProgramProcess tavrel({TAVREL_BINARY, "--headless", form.argument(server.port())});
    ASSERT_TRUE(tavrel.started()) << tavrel.error();
    ASSERT_TRUE(server.wait_for_received(opening_bytes + settings_bytes))
        << "received: " << hex(server.received()) << "\nstderr: " << tavrel.errors();
    ASSERT_TRUE(tavrel.write_input("\x1b"));
    EXPECT_EQ(tavrel.wait_for_exit(), 0) << tavrel.errors();
    EXPECT_TRUE(server.wait_for_client_close());
    EXPECT_EQ(server.received().size(), opening_bytes + settings_bytes);
    const std::string output = tavrel.output();
    EXPECT_THAT(output, HasSubstr("Server port: " + std::to_string(server.port()) + "\n\nConnecting to server...\n"));
    EXPECT_THAT(output, HasSubstr("Server name: \"named\"\n"));
    EXPECT_THAT(output, EndsWith("Press escape to disconnect and exit.\n"));
    server.release();
  }
}

// --mode answers the menu as well: the session starts without a key, and ends with the farewell
// when the server closes.
TEST(ServerOnTheCommandLine, ModeAnswersTheMenuToo) {
  ScriptedRfbServer server(opening_then_wait());
  ProgramProcess tavrel(
      {TAVREL_BINARY, "--headless", "--mode", "3", "127.0.0.1::" + std::to_string(server.port())});
  ASSERT_TRUE(tavrel.started()) << tavrel.error();
  ASSERT_TRUE(server.wait_for_received(opening_bytes + settings_bytes + requests_bytes))
      << "received: " << hex(server.received()) << "\nstderr: " << tavrel.errors();
  server.release();
  EXPECT_EQ(tavrel.wait_for_exit(), 0) << tavrel.errors();
  EXPECT_EQ(tavrel.output(), farewell_output());
  EXPECT_THAT(server.failures(), IsEmpty());
}

// Opens that fail end at once with one line naming the host as given, the port and the cause;
// the prompts above it show their answers, typed or given.
TEST(ServerOnTheCommandLine, AFailedOpenIsToldAtOnceAndEndsWithStatusOne) {
  RefusingPort refusing;
  const std::string port = std::to_string(refusing.port());
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string typed;  // the answers to the prompts, when no server is given
    std::string host;   // the address prompt's answer as shown
    std::string port;
    std::string cause;
  };
  const Case cases[] = {
      {"typed_dotted_refused", {}, "127.0.0.1\n" + port + "\n", "127.0.0.1", port, "connection refused"},
      // localhost's every address is refused (::1 too, when the hosts file names it).
      {"localhost_refused", {"localhost::" + port}, "", "localhost", port, "connection refused"},
      // An empty label: the resolver refuses the name without asking any server.
      {"name_not_found", {"no-such-host..invalid"}, "", "no-such-host..invalid", "5900", "name not found"},
      {"typed_mistyped_address", {}, "1.2.3\n" + port + "\n", "1.2.3", port, "name not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {TAVREL_BINARY, "--headless"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProgramProcess tavrel(argv);
    ASSERT_TRUE(tavrel.started()) << tavrel.error();
    if (!c.typed.empty()) {
      ASSERT_TRUE(tavrel.write_input(c.typed));
    }
    EXPECT_EQ(tavrel.wait_for_exit(sooner_than_the_greeting_wait), 1) << tavrel.errors();
    EXPECT_THAT(tavrel.output(), EndsWith("\nVNC server IP: " + c.host + "\nServer port: " + c.port +
                                          "\n\nConnecting to server...\n\nCould not connect to " + c.host +
                                          " port " + c.port + ": " + c.cause + ".\n"));
    EXPECT_EQ(tavrel.errors(), "");
  }
}

}  // namespace
}  // namespace test_support
