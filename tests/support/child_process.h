#pragma once
// A program run as a child of a test: a VNC server, an X client, a tool, the viewer itself. Its
// standard output and standard error are read as they come by a thread of their own, into one log
// (the order in which they arrived) and each stream on its own; standard output can also be read
// as lines. Its standard input is a pipe the test writes to, held open until the test closes it
// (so a program that ends at the end of its input keeps running), or /dev/null. The object ends
// the child (the stop signal, then SIGKILL) and reaps it when it goes; the child also gets a
// signal of its own when the test process dies, so a crashed test leaves nothing running.
//
//   ChildProcess server({"x11vnc", "-display", ":7", ...}, {{"HOME", "/tmp"}});
//   ASSERT_TRUE(server.started()) << server.error();
//   ASSERT_TRUE(server.wait_for_text("PORT=")) << server.log();

#include <sys/types.h>

#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// One change to the child's environment: the variable set to a value, or removed (no value).
using EnvironmentEdit = std::pair<std::string, std::optional<std::string>>;

struct ChildOptions {
    // Applied to the test's own environment.
    std::vector<EnvironmentEdit> environment;
    // stop() and the destructor send this first, then SIGKILL once `stop_grace` has passed.
    int stop_signal = SIGTERM;
    std::chrono::milliseconds stop_grace = std::chrono::seconds(5);
    // What the child gets when the test process dies.
    int death_signal = SIGTERM;
    // A pipe held open for write_input, or /dev/null.
    bool input_pipe = true;
    // Standard error collected like standard output, or left to the test's own.
    bool collect_errors = true;
    // Only `environment`, none of the test's own variables (a program that must not see the
    // test's display or session).
    bool clean_environment = false;
    // The user and group the child runs as, its supplementary groups dropped (a test run as root
    // starts a program that refuses root); none: the test's own.
    struct Identity {
        uid_t uid = 0;
        gid_t gid = 0;
    };
    std::optional<Identity> run_as = std::nullopt;
    // Where the child starts; empty: the test's working directory.
    std::string working_directory = {};
};

class ChildProcess {
public:
    // Starts `command` (the program, looked up on PATH when it has no slash, then its arguments).
    explicit ChildProcess(std::vector<std::string> command, const std::vector<EnvironmentEdit>& environment = {});
    ChildProcess(std::vector<std::string> command, ChildOptions options);
    // Ends the child if it still runs and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Everything the child wrote so far, both streams, as it arrived.
    std::string log() const;
    // Only its standard output, only its standard error.
    std::string standard_output() const;
    std::string standard_error() const;
    // Waits until the log holds `text` (anywhere after byte `from`); false when the timeout
    // passed or both streams ended first.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                       size_t from = 0) const;
    size_t log_size() const;
    // Waits until both streams have ended (the child and every process it left them to are gone).
    bool wait_for_output_end(std::chrono::milliseconds timeout) const;

    // The complete lines of standard output so far, without line ends (an unended last line
    // counts once the stream has ended).
    std::vector<std::string> lines() const;
    // True once a line equal to `line` has been printed (at any time so far).
    bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // The first line that starts with `prefix`; none when the timeout passed or the output ended first.
    std::optional<std::string> wait_for_line_starting(std::string_view prefix,
                                                      std::chrono::milliseconds timeout) const;

    // Writes all of `bytes` to the child's standard input; false once it has stopped reading
    // (it ended) or the input was closed.
    bool write_input(std::string_view bytes);
    void close_input();

    // The exit status once the child has ended by itself (128 + signal when a signal ended it);
    // none while it still runs after `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // The stop signal, then SIGKILL after `grace`; the exit status.
    std::optional<int> stop(std::chrono::milliseconds grace);
    std::optional<int> stop() { return stop(options_.stop_grace); }

    // The child's largest resident set in KiB, once it has been reaped (0 before).
    long peak_rss_kib() const { return peak_rss_kib_; }

private:
    void read_output();

    ChildOptions options_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    int wake_read_ = -1;  // the reader polls this too, so the destructor can stop it
    int wake_write_ = -1;
    std::string error_;
    std::optional<int> exit_status_;
    long peak_rss_kib_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string log_;
    std::string output_text_;
    std::string error_text_;
    bool streams_ended_ = false;
    std::thread reader_;
};

// Runs a short command to its end: its exit status, or none when it did not end within `timeout`
// (it is then killed). Its standard output goes to `output` when given.
std::optional<int> run_command(std::vector<std::string> command, const std::vector<EnvironmentEdit>& environment,
                               std::chrono::milliseconds timeout, std::string* output = nullptr);
// The same with every option of a ChildProcess.
std::optional<int> run_command_with_options(std::vector<std::string> command, ChildOptions options,
                                            std::chrono::milliseconds timeout, std::string* output = nullptr);

// Whether `program` is an executable file in one of PATH's directories.
bool on_search_path(const std::string& program);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0 and let go), for servers
// that must be told their port. Another process may take it meanwhile: callers retry.
std::uint16_t free_loopback_port();

}  // namespace test_support
