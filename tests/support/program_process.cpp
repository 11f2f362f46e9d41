#include "support/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace test_support {

namespace {

std::optional<int> exit_status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

// The test's environment with the changes applied, as "NAME=value" strings.
std::vector<std::string> changed_environment(const std::vector<EnvironmentChange>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool changed = false;
        for (const EnvironmentChange& change : changes) changed = changed || change.first == name;
        if (!changed) result.push_back(variable);
    }
    for (const auto& [name, value] : changes) {
        if (value) result.push_back(name + "=" + *value);
    }
    return result;
}

}  // namespace

bool program_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

ProgramProcess::ProgramProcess(std::vector<std::string> command, const std::vector<EnvironmentChange>& environment) {
    if (command.empty()) {
        error_ = "no command";
        return;
    }
    int output[2];
    int errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        error_ = std::string("pipe2: ") + std::strerror(errno);
        return;
    }
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        error_ = std::string("pipe2: ") + std::strerror(errno);
        ::close(output[0]);
        ::close(output[1]);
        return;
    }
    // Everything the child needs is prepared before fork: after it, only exec-safe calls.
    std::vector<std::string> variables = changed_environment(environment);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(126);  // the test died before prctl took effect
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        const char failed[] = "exec failed\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, failed, sizeof failed - 1);
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(errors[1]);
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        ::close(output[0]);
        ::close(errors[0]);
        return;
    }
    output_ = output[0];
    errors_ = errors[0];
    reader_ = std::thread([this] { read_output(); });
}

ProgramProcess::~ProgramProcess() {
    if (pid_ > 0 && !exit_status_) {
        ::kill(pid_, SIGTERM);
        if (!wait_for_exit(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    if (reader_.joinable()) reader_.join();  // the pipes end with the process
    if (output_ >= 0) ::close(output_);
    if (errors_ >= 0) ::close(errors_);
}

void ProgramProcess::read_output() {
    pollfd streams[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    std::string* texts[2] = {&output_text_, &error_text_};
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(streams, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                streams[i].fd = -1;  // poll skips it from now on
                --open_streams;
                continue;
            }
            std::lock_guard lock(mutex_);
            texts[i]->append(buffer, static_cast<size_t>(n));
        }
    }
    std::lock_guard lock(mutex_);
    streams_ended_ = true;
    changed_.notify_all();
}

void ProgramProcess::send_signal(int signal_number) {
    if (pid_ > 0 && !exit_status_) ::kill(pid_, signal_number);
}

std::string ProgramProcess::standard_output() const {
    std::lock_guard lock(mutex_);
    return output_text_;
}

std::string ProgramProcess::standard_error() const {
    std::lock_guard lock(mutex_);
    return error_text_;
}

std::optional<int> ProgramProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (exit_status_ || pid_ <= 0) return exit_status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_status_ = exit_status_of(status);
            break;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A grandchild could hold the pipes open: wait for their end no longer than the deadline.
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, std::max(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1)),
                        [&] { return streams_ended_; });
    return exit_status_;
}

std::optional<int> run_command(std::vector<std::string> command, const std::vector<EnvironmentChange>& environment,
                               std::chrono::milliseconds timeout, std::string* output) {
    ProgramProcess process(std::move(command), environment);
    if (!process.started()) {
        if (output) *output = process.error();
        return std::nullopt;
    }
    const std::optional<int> status = process.wait_for_exit(timeout);
    if (output) *output = process.standard_output() + process.standard_error();
    return status;
}

}  // namespace test_support
