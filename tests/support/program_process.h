#pragma once
// A child process the way the viewer's own tests want it: its standard input a pipe held open
// until the test closes it, its standard output and standard error collected apart, ended with
// SIGKILL (also when the test process dies), its peak resident memory known once it has ended.
//
//   ProgramProcess tavrel({TAVREL_BINARY, "--headless"});
//   ASSERT_TRUE(tavrel.started()) << tavrel.error();
//   tavrel.write_input("127.0.0.1\n");
//   EXPECT_EQ(tavrel.wait_for_exit(), 0) << tavrel.errors();
//   EXPECT_EQ(tavrel.output(), "...");

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace test_support {

class ProgramProcess {
 public:
  // argv[0] is the program: a path, or a name looked up in PATH. It runs in the test's environment
  // plus `environment` ("NAME=value" each, replacing a variable of the same name), in
  // `working_directory` when one is given.
  explicit ProgramProcess(std::vector<std::string> argv, const std::vector<std::string>& environment = {},
                          const std::string& working_directory = {})
      : child_(std::move(argv), options(environment, working_directory)) {}

  bool started() const { return child_.started(); }
  const std::string& error() const { return child_.error(); }
  pid_t pid() const { return child_.pid(); }

  bool write_input(std::string_view bytes) { return child_.write_input(bytes); }
  void close_input() { child_.close_input(); }

  // The exit status once the program has ended (waits up to `timeout`); none while it still runs.
  // What it wrote last is collected before the status is given out.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const std::optional<int> status = child_.wait_for_exit(timeout);
    if (status) child_.wait_for_output_end(std::chrono::seconds(2));
    return status;
  }

  long peak_rss_kib() const { return child_.peak_rss_kib(); }

  // Standard output and standard error so far; complete once wait_for_exit has given a status.
  std::string output() const { return child_.standard_output(); }
  std::string errors() const { return child_.standard_error(); }

 private:
  static ChildOptions options(const std::vector<std::string>& environment, const std::string& working_directory) {
    ChildOptions options;
    options.working_directory = working_directory;
    options.stop_signal = SIGKILL;
    options.death_signal = SIGKILL;
    for (const std::string& variable : environment) {
      const size_t equals = variable.find('=');
      if (equals == std::string::npos) continue;
      options.environment.emplace_back(variable.substr(0, equals), variable.substr(equals + 1));
    }
    return options;
  }

  ChildProcess child_;
};

}  // namespace test_support
