#pragma once
// A terminal for end-to-end tests: a tmux server of the test's own (a private socket, no
// configuration file) with one window of a fixed size that runs a shell command. The test types
// into it (send-keys), reads it back (capture-pane) and asks tmux about the pane's state (display
// with format variables such as #{mouse_any_flag}). The server, and everything running in it, is
// killed when the object goes.
//
//   TmuxPane pane("exec my-program", 100, 40);
//   ASSERT_TRUE(pane.started()) << pane.error();
//   pane.type_text("hello");
//   pane.send_keys({"Enter"});
//   EXPECT_TRUE(poll_until([&] { return pane.capture().find("hello") != std::string::npos; }));

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// Whether a tmux program can be run.
bool tmux_available();

class TmuxPane {
 public:
  // Starts the server with the window running `shell_command` (a POSIX shell command line).
  TmuxPane(const std::string& shell_command, int columns, int rows);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  const std::string& error() const { return error_; }

  // tmux key names, one a key: "Enter", "x", "C-]", "M-F10".
  bool send_keys(const std::vector<std::string>& keys) const;
  // Text typed as it is, no key names.
  bool type_text(std::string_view text) const;

  // What the pane shows, one line a row: with `colours` as SGR sequences and every cell of a row
  // (trailing blanks kept), else plain text without trailing blanks; with `history` the lines that
  // scrolled off the top come first.
  std::string capture(bool colours = false, bool history = false) const;
  // Whether a row of the pane reads `line` (trailing blanks aside).
  bool shows_line(const std::string& line) const;
  // A tmux format expanded for the pane, such as "#{cursor_flag}"; empty when tmux fails.
  std::string display(const std::string& format) const;

  // Any tmux command on this server ("set-option", "show-buffer", ...): its standard output, or
  // nothing when it fails.
  std::optional<std::string> command(std::vector<std::string> arguments) const { return tmux(std::move(arguments)); }

  // The first process named `name` (as /proc/<pid>/comm gives it) among the descendants of the
  // pane's shell.
  std::optional<pid_t> find_descendant(const std::string& name) const;

 private:
  // Runs one tmux command on this server: its standard output, or nothing when it fails.
  std::optional<std::string> tmux(std::vector<std::string> arguments) const;

  std::string socket_;
  bool started_ = false;
  std::string error_;
};

// Calls `condition` every 50 ms until it holds (true) or `timeout` has passed (false).
template <typename Condition>
bool poll_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace test_support
