#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

extern char** environ;

namespace test_support {

namespace {

std::optional<int> exit_status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

// The test's environment with the edits applied, as "NAME=value" strings.
std::vector<std::string> edited_environment(const std::vector<EnvironmentEdit>& edits) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : edits) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

}  // namespace

bool on_search_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::uint16_t free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

ChildProcess::ChildProcess(std::vector<std::string> command, const std::vector<EnvironmentEdit>& environment) {
    if (command.empty()) {
        error_ = "no command";
        return;
    }
    // Standard input is a socket, so that a write to a child that has gone fails instead of
    // raising SIGPIPE in the test (MSG_NOSIGNAL).
    int input[2], output[2], errors[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        error_ = std::string("socketpair: ") + std::strerror(errno);
        return;
    }
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
        error_ = std::string("pipe2: ") + std::strerror(errno);
        return;
    }
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    std::vector<std::string> variables = edited_environment(environment);
    std::vector<char*> argv, envp;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(126);  // the test died before prctl took effect
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(errors[1]);
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        ::close(input[1]);
        ::close(output[0]);
        ::close(errors[0]);
        return;
    }
    input_ = input[1];
    output_ = output[0];
    errors_ = errors[0];
    reader_ = std::thread([this] { read_output(); });
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop();
    close_input();
    if (reader_.joinable()) reader_.join();  // the pipes end with the process
    if (output_ >= 0) ::close(output_);
    if (errors_ >= 0) ::close(errors_);
}

void ChildProcess::read_output() {
    pollfd streams[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    int open_streams = 2;
    char buffer[8192];
    while (open_streams > 0) {
        if (::poll(streams, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (pollfd& stream : streams) {
            if (stream.fd < 0 || stream.revents == 0) continue;
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                stream.fd = -1;  // poll ignores negative descriptors
                --open_streams;
                continue;
            }
            std::lock_guard lock(mutex_);
            log_.append(buffer, static_cast<size_t>(n));
            if (&stream == &streams[0]) output_text_.append(buffer, static_cast<size_t>(n));
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    streams_ended_ = true;
    changed_.notify_all();
}

std::string ChildProcess::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::string ChildProcess::standard_output() const {
    std::lock_guard lock(mutex_);
    return output_text_;
}

size_t ChildProcess::log_size() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

bool ChildProcess::wait_for_text(std::string_view text, std::chrono::milliseconds timeout, size_t from) const {
    std::unique_lock lock(mutex_);
    const auto found = [&] { return from <= log_.size() && log_.find(text, from) != std::string::npos; };
    changed_.wait_for(lock, timeout, [&] { return found() || streams_ended_; });
    return found();
}

bool ChildProcess::wait_for_output_end(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return streams_ended_; });
}

bool ChildProcess::write_input(std::string_view bytes) {
    while (!bytes.empty() && input_ >= 0) {
        const ssize_t n = ::send(input_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return bytes.empty();
}

void ChildProcess::close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (exit_status_ || pid_ <= 0) return exit_status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_status_ = exit_status_of(status);
            if (!exit_status_) continue;  // stopped or continued: not an end
            return exit_status_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0 || exit_status_) return exit_status_;
    ::kill(pid_, SIGTERM);
    if (auto status = wait_for_exit(grace)) return status;
    ::kill(pid_, SIGKILL);
    return wait_for_exit(std::chrono::seconds(10));
}

std::optional<int> run_command(std::vector<std::string> command, const std::vector<EnvironmentEdit>& environment,
                               std::chrono::milliseconds timeout, std::string* output) {
    ChildProcess child(std::move(command), environment);
    if (!child.started()) return std::nullopt;
    child.close_input();
    std::optional<int> status = child.wait_for_exit(timeout);
    if (!status) {
        child.stop(std::chrono::milliseconds(500));
        return std::nullopt;
    }
    if (output) {
        child.wait_for_output_end(std::chrono::seconds(2));
        *output = child.standard_output();
    }
    return status;
}

}  // namespace test_support
