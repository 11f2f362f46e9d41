/*
 * Launches the helper server from a path fixed at build time and reads its port from its output. A
 * port_ other than 0 is the one sign of success, so each failure leaves it 0 and puts the reason
 * in error_.
 */
#include "support/vnc_test_server_process.h"

#include <cstdlib>

namespace test_support {

std::string vnc_test_server_path() {
#ifdef TAVREL_VNC_TEST_SERVER
  return TAVREL_VNC_TEST_SERVER;
#else
  return {};
#endif
}

VncTestServerProcess::VncTestServerProcess(std::vector<std::string> options,
                                           std::chrono::milliseconds startup_timeout) {
  const std::string path = vnc_test_server_path();
  if (path.empty()) {
    error_ = "vnc_test_server was not built (libvncserver missing)";
    return;
  }
  options.insert(options.begin(), path);
  ChildOptions how;
  how.input_pipe = false;
  how.collect_errors = false;  // its standard error stays the test's own, where a failing test shows it
  child_ = std::make_unique<ChildProcess>(std::move(options), std::move(how));
  if (!child_->started()) {
    error_ = child_->error();
    return;
  }
  if (const auto line = child_->wait_for_line_starting("PORT ", startup_timeout)) {
    // Skips the five characters of "PORT ": "PORT 5901" gives 5901. Text that is no number gives
    // 0, which counts as no port.
    const int port = std::atoi(line->c_str() + 5);
    if (port > 0 && port <= 65535) port_ = static_cast<std::uint16_t>(port);
  }
  if (port_ == 0) {
    error_ = "vnc_test_server printed no port";
    for (const std::string& line : child_->lines()) error_ += "\n  " + line;
  }
}

}  // namespace test_support
