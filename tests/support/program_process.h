#pragma once
// Runs the built program as a child process, as a user at a terminal would: standard input is a
// pipe the test types keys into and holds open (a headless run ends once its input has ended, so
// an open pipe keeps it going until the test lets it), standard output and error are collected, and
// the end is awaited with a limit. The child's peak memory comes from wait4's resource usage.
//
//   ProgramProcess tavrel(TAVREL_BINARY, {"--headless"});
//   tavrel.type("127.0.0.1\n" + std::to_string(port) + "\n");
//   const ProgramEnd end = tavrel.wait_for_end(60s);
//   EXPECT_EQ(end.exit_status, 0) << end.errors;

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct ProgramEnd {
  std::optional<int> exit_status;  // none when the run was still going at the limit (then killed);
                                   // 128 + the signal's number when a signal ended it
  std::string output;              // standard output
  std::string errors;              // standard error
  long peak_rss_kib = 0;           // the child's largest resident set
};

class ProgramProcess {
 public:
  // Starts `path` with `arguments`, in the test's environment plus `environment` ("NAME=value",
  // replacing a variable of the same name). The child gets SIGKILL should the test process die.
  ProgramProcess(const std::string& path, std::vector<std::string> arguments,
                 std::vector<std::string> environment = {});
  // Kills a child still running, and reaps it.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }

  // Writes the bytes to the child's standard input (false when it no longer reads them).
  bool type(std::string_view bytes);
  void close_input();

  // Waits up to `limit` for the child to end, collecting its output meanwhile. A child still
  // running at the limit is killed, and the result has no exit status. Call once.
  ProgramEnd wait_for_end(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string error_;
};

}  // namespace test_support
