#pragma once
// Runs a program as a child process for an end-to-end test: its standard input reads /dev/null,
// its standard output and standard error are collected, and it is ended (SIGTERM, then SIGKILL)
// when the object goes. The child also gets SIGTERM when the test process dies, so a crashed test
// leaves no program behind.
//
//   ProgramProcess tavrel({TAVREL_BINARY, "--window"}, {{"DISPLAY", ":7"}});
//   ASSERT_TRUE(tavrel.started()) << tavrel.error();
//   EXPECT_EQ(tavrel.wait_for_exit(std::chrono::seconds(20)), 0) << tavrel.standard_error();

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// One change to the child's environment: the variable set to a value, or removed (no value).
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;

class ProgramProcess {
public:
    // Starts `command` (the program, found on PATH when it has no slash, then its arguments) with
    // the test's environment changed as given.
    explicit ProgramProcess(std::vector<std::string> command, const std::vector<EnvironmentChange>& environment = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Why it did not start (also set when exec failed: the status is then 127).
    const std::string& error() const { return error_; }

    // Sends the signal to the process while it runs.
    void send_signal(int signal_number);

    // Everything written so far.
    std::string standard_output() const;
    std::string standard_error() const;

    // The exit status once the process has ended (waits up to `timeout`; then, for a second at
    // least, until both output streams have been read to their end); none while it is still
    // running. A process ended by a signal gives 128 + the signal's number.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

private:
    void read_output();

    pid_t pid_ = -1;
    int output_ = -1;  // read ends of the child's standard output and standard error
    int errors_ = -1;
    std::string error_;
    std::optional<int> exit_status_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string output_text_;
    std::string error_text_;
    bool streams_ended_ = false;
    std::thread reader_;
};

// Runs a short command to its end, with the same environment changes: its exit status, or none
// when it did not end within `timeout` (it is then killed). For tools such as xdotool.
std::optional<int> run_command(std::vector<std::string> command, const std::vector<EnvironmentChange>& environment,
                               std::chrono::milliseconds timeout, std::string* output = nullptr);

// Whether `program` is an executable file in one of PATH's directories.
bool program_on_path(const std::string& program);

}  // namespace test_support
