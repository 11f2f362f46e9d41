#pragma once
// Runs a program as a child process for a test: its standard input is a pipe the test writes to
// (open until the test closes it, so a program that ends on the end of its input keeps running),
// its standard output and standard error are collected by a thread of their own. The child gets
// SIGKILL when the test process dies; the object ends it (SIGKILL) and reaps it when it goes.
//
//   ProgramProcess tavrel({TAVREL_BINARY, "--headless"});
//   ASSERT_TRUE(tavrel.started()) << tavrel.error();
//   tavrel.write_input("127.0.0.1\n");
//   EXPECT_EQ(tavrel.wait_for_exit(), 0) << tavrel.errors();
//   EXPECT_EQ(tavrel.output(), "...");

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class ProgramProcess {
 public:
  // argv[0] is the program: a path, or a name looked up in PATH. It runs in the test's environment
  // plus `environment` ("NAME=value" each, replacing a variable of the same name).
  explicit ProgramProcess(std::vector<std::string> argv, std::vector<std::string> environment = {});
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the program's standard input; false once the program has stopped
  // reading (it ended) or the input was closed.
  bool write_input(std::string_view bytes);
  void close_input();

  // The exit status once the program has ended (waits up to `timeout`); none while it still runs.
  // A program ended by a signal gives 128 + the signal's number, as a shell reports it.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // The program's largest resident set in KiB, once wait_for_exit has given a status (0 before).
  long peak_rss_kib() const { return peak_rss_kib_; }

  // Standard output and standard error so far; complete once wait_for_exit has given a status.
  std::string output() const;
  std::string errors() const;

 private:
  void collect();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int wake_read_ = -1;  // the collector polls this too, so the destructor can stop it
  int wake_write_ = -1;
  std::string error_;
  std::optional<int> exit_status_;
  long peak_rss_kib_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string output_text_;
  std::string error_text_;
  bool collected_ = false;  // both streams have ended
  std::thread collector_;
};

}  // namespace test_support
