#pragma once
// A program run as a child of a test: a VNC server, an X client, the viewer itself. Its standard
// output and standard error are read as they come into one log of lines (the order in which they
// arrived), its standard input is a socket the test may write to, and it is ended (SIGTERM, then
// SIGKILL) when the object goes. The child also gets SIGTERM when the test process dies, so a
// crashed test leaves nothing running.
//
//   ChildProcess server({"x11vnc", "-display", ":7", ...}, {{"HOME", "/tmp"}});
//   ASSERT_TRUE(server.started()) << server.error();
//   ASSERT_TRUE(server.wait_for_text("PORT=")) << server.log();

#include <sys/types.h>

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

class ChildProcess {
public:
    // Starts `command` (the program, looked up on PATH when it has no slash, then its arguments).
    explicit ChildProcess(std::vector<std::string> command, const std::vector<EnvironmentEdit>& environment = {});
    // Ends the child if it still runs and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Everything the child wrote so far, both streams, as it arrived.
    std::string log() const;
    // Only its standard output.
    std::string standard_output() const;
    // Waits until the log holds `text` (anywhere after byte `from`); false when the timeout
    // passed or both streams ended first.
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                       size_t from = 0) const;
    size_t log_size() const;
    // Waits until both streams have ended (the child and every process it left them to are gone).
    bool wait_for_output_end(std::chrono::milliseconds timeout) const;

    // Writes to the child's standard input; false when it is closed.
    bool write_input(std::string_view bytes);
    void close_input();

    // The exit status once the child has ended by itself (128 + signal when a signal ended it);
    // none while it still runs after `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after `grace`; the exit status.
    std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    void read_output();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string error_;
    std::optional<int> exit_status_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string log_;
    std::string output_text_;
    bool streams_ended_ = false;
    std::thread reader_;
};

// Runs a short command to its end: its exit status, or none when it did not end within `timeout`
// (it is then killed). Its standard output goes to `output` when given.
std::optional<int> run_command(std::vector<std::string> command, const std::vector<EnvironmentEdit>& environment,
                               std::chrono::milliseconds timeout, std::string* output = nullptr);

// Whether `program` is an executable file in one of PATH's directories.
bool on_search_path(const std::string& program);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0 and let go), for servers
// that must be told their port. Another process may take it meanwhile: callers retry.
std::uint16_t free_loopback_port();

}  // namespace test_support
