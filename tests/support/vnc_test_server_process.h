#pragma once
// Runs vnc_test_server (tests/support/peers) as a child process for a test: starts it, waits for
// its "PORT <n>" line, collects every further line of its standard output, and ends it (SIGTERM,
// then SIGKILL) when the object goes. The child also gets SIGTERM when the test process dies, so
// a crashed test leaves no server behind.
//
//   if (vnc_test_server_path().empty()) GTEST_SKIP() << "vnc_test_server was not built";
//   VncTestServerProcess server({"--width", "64", "--log-input"});
//   ASSERT_TRUE(server.started()) << server.error();
//   ... connect to server.port() ...
//   EXPECT_TRUE(server.wait_for_line("KEY down=1 keysym=0xff0d"));

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace test_support {

// The built program, or empty when the build had no libvncserver.
std::string vnc_test_server_path();

class VncTestServerProcess {
 public:
  // Starts the server with these options and waits up to `startup_timeout` for its port.
  explicit VncTestServerProcess(std::vector<std::string> options,
                                std::chrono::milliseconds startup_timeout = std::chrono::seconds(20));

  bool started() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  // Why it did not start.
  const std::string& error() const { return error_; }

  // Every line of standard output so far, "PORT <n>" included, without line ends.
  std::vector<std::string> lines() const { return child_ ? child_->lines() : std::vector<std::string>{}; }
  // True once a line equal to `line` has been printed (at any time so far).
  bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return child_ && child_->wait_for_line(line, timeout);
  }

  // The exit status once the process has ended by itself (waits up to `timeout`); none if it is
  // still running then. A process ended by a signal gives 128 + the signal's number.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return child_ ? child_->wait_for_exit(timeout) : std::nullopt;
  }

 private:
  std::unique_ptr<ChildProcess> child_;  // none when the program was not built
  std::uint16_t port_ = 0;
  std::string error_;
};

}  // namespace test_support
