/*
 * Runs programs for tests and collects what they print. The constructor prepares pipes, forks and
 * starts a reader thread, which appends output to strings guarded by mutex_ and signals changed_;
 * the wait functions sleep on that condition until their text arrives, the streams end or time
 * runs out. Exit is tracked apart from output: wait_for_exit polls for the process and keeps its
 * status, and stop sends signals and then uses it. The destructor stops the child, wakes the
 * reader and joins it before closing the descriptors. The run_command functions put the whole
 * sequence into one call.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>

extern char** environ;

namespace test_support {

namespace {

// A death by signal is reported as a shell does it, so SIGKILL, which is 9, gives 137. The result
// is empty for a status that is not an end.
std::optional<int> exit_status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

// The test's environment with the edits applied, as "NAME=value" strings.
std::vector<std::string> edited_environment(const std::vector<EnvironmentEdit>& edits, bool clean) {
    std::map<std::string, std::string> variables;
    // For a clean environment the loop does not run, and the result holds the edits alone.
    for (char** entry = clean ? nullptr : environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        // The split is at the first '=', so "A=b=c" keeps the value "b=c".
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Edits apply in order, so the last one for a name wins; one without a value removes the
    // variable.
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

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // With -1 stored, a second call does nothing, which lets the error paths and the destructor
    // close without checks.
    fd = -1;
}

// The lines of `text` without their ends; an unended last line only once nothing more can come.
std::vector<std::string> split_lines(const std::string& text, bool ended) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    // For "ready\npart" the result is "ready" alone while the stream is open, and "part" joins it
    // once the stream has ended.
    if (ended && start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

bool on_search_path(const std::string& program) {
    // A name with a slash is a path and is not searched for, the same rule execvpe follows.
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

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning, so the port is not reserved for the caller. The result is 0
// on failure.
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

ChildProcess::ChildProcess(std::vector<std::string> command, const std::vector<EnvironmentEdit>& environment)
    : ChildProcess(std::move(command), ChildOptions{environment}) {}

// A failure leaves its reason in error_ and returns before the reader thread is started.
ChildProcess::ChildProcess(std::vector<std::string> command, ChildOptions options) : options_(std::move(options)) {
    if (command.empty()) {
        error_ = "no command";
        return;
    }
    // A write to a child that has ended must fail with EPIPE, not kill the test.
    if (options_.input_pipe) std::signal(SIGPIPE, SIG_IGN);
    // Everything starts at -1, so after a partial failure the cleanup closes just what was opened.
    // O_CLOEXEC keeps the pipe ends out of executed programs; the copies dup2 makes in the child
    // do not carry that flag and survive.
    int input[2] = {-1, -1}, output[2] = {-1, -1}, errors[2] = {-1, -1};
    const bool opened = (options_.input_pipe ? ::pipe2(input, O_CLOEXEC) == 0
                                             : (input[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) &&
                        ::pipe2(output, O_CLOEXEC) == 0 &&
                        (!options_.collect_errors || ::pipe2(errors, O_CLOEXEC) == 0);
    if (!opened) {
        // The message is built before the closes below, which could change errno.
        error_ = std::string("opening the child's streams: ") + std::strerror(errno);
        for (int* pipe : {input, output, errors}) {
            close_fd(pipe[0]);
            close_fd(pipe[1]);
        }
        return;
    }
    // Everything the child needs is prepared before fork: after it, only async-signal-safe calls.
    std::vector<std::string> variables = edited_environment(options_.environment, options_.clean_environment);
    // These arrays point into the strings of `command` and `variables`, which must stay unchanged
    // until the child has called execvpe. Both end with a null pointer, as exec requires.
    std::vector<char*> argv, envp;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Taken before the fork so that the child can tell whether its parent is still the same
    // process.
    const pid_t parent = ::getpid();
    const char* working_directory = options_.working_directory.empty() ? nullptr : options_.working_directory.c_str();

    // The order of steps in the child matters. Groups and group id change before the user id,
    // because giving up root also gives up the right to change them.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        // When errors are not collected, the child keeps the test's own standard error.
        if (errors[1] >= 0) ::dup2(errors[1], STDERR_FILENO);
        // The identity before the parent-death signal: changing it clears that signal.
        if (options_.run_as && (::setgroups(0, nullptr) != 0 || ::setgid(options_.run_as->gid) != 0 ||
                                ::setuid(options_.run_as->uid) != 0)) {
            // Status 126 marks a failed preparation, and 127 below means the program could not be
            // executed.
            constexpr char message[] = "cannot change to the user the child is to run as\n";
            (void)!::write(STDERR_FILENO, message, sizeof message - 1);
            ::_exit(126);
        }
        // This runs after the change of user, so that user needs access to the directory. A
        // relative program path containing a slash is resolved from here.
        if (working_directory && ::chdir(working_directory) != 0) {
            constexpr char message[] = "cannot change to the child's working directory\n";
            (void)!::write(STDERR_FILENO, message, sizeof message - 1);
            ::_exit(126);
        }
        ::prctl(PR_SET_PDEATHSIG, options_.death_signal);
        if (::getppid() != parent) ::_exit(126);  // the test died before prctl took effect
        ::signal(SIGPIPE, SIG_DFL);  // not the test's own choice
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent must give up the child's ends: while it held a write end itself, the reader would
    // never see the end of the output.
    close_fd(input[0]);
    close_fd(output[1]);
    close_fd(errors[1]);
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close_fd(input[1]);
        close_fd(output[0]);
        close_fd(errors[0]);
        return;
    }
    input_ = input[1];
    output_ = output[0];
    errors_ = errors[0];
    // A byte in this pipe gets the reader out of a poll that has no timeout.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        wake_read_ = wake[0];
        wake_write_ = wake[1];
    }
    // Started last, since the thread reads the descriptors stored above.
    reader_ = std::thread([this] { read_output(); });
}

ChildProcess::~ChildProcess() {
    // Closing the input first gives a child that reads it an end of file before any signal is
    // sent.
    close_input();
    if (pid_ > 0) stop();
    // The pipes end with the process, unless something it started keeps them open: the reader
    // is told to stop all the same.
    if (wake_write_ >= 0) (void)!::write(wake_write_, "x", 1);
    // The reader may still be polling the descriptors, so they are closed only after it has
    // finished.
    if (reader_.joinable()) reader_.join();
    for (int* fd : {&output_, &errors_, &wake_read_, &wake_write_}) close_fd(*fd);
}

void ChildProcess::read_output() {
    // Slot 0 is standard output, slot 1 standard error and slot 2 the wake pipe. If errors are not
    // collected, slot 1 holds -1 and poll passes over it.
    pollfd streams[3] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    int open_streams = errors_ >= 0 ? 2 : 1;
    char buffer[8192];
    while (open_streams > 0) {
        if (::poll(streams, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (streams[2].revents != 0) break;  // the object is going
        for (int i = 0; i < 2; ++i) {
            pollfd& stream = streams[i];
            if (stream.fd < 0 || stream.revents == 0) continue;
            // Any event leads to a read, a hang-up too, so output still in the pipe is drained
            // before read returns 0.
            const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                stream.fd = -1;  // poll ignores negative descriptors
                --open_streams;
                continue;
            }
            // The lock is taken after the read, so callers are not held up while it runs. log_
            // receives both streams in the order they were read, which need not be the exact order
            // of writing.
            std::lock_guard lock(mutex_);
            log_.append(buffer, static_cast<size_t>(n));
            (i == 0 ? output_text_ : error_text_).append(buffer, static_cast<size_t>(n));
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    // Also set when the loop was left early, so that waiting callers wake up.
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

std::string ChildProcess::standard_error() const {
    std::lock_guard lock(mutex_);
    return error_text_;
}

// Taken before an action, the size can be passed to wait_for_text as `from`, so that only later
// text matches.
size_t ChildProcess::log_size() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

bool ChildProcess::wait_for_text(std::string_view text, std::chrono::milliseconds timeout, size_t from) const {
    std::unique_lock lock(mutex_);
    // The whole log from `from` on is searched at each wake-up, so a text split over two reads is
    // still found.
    const auto found = [&] { return from <= log_.size() && log_.find(text, from) != std::string::npos; };
    changed_.wait_for(lock, timeout, [&] { return found() || streams_ended_; });
    // Searched once more because the wait also ends when the streams do, with or without the text.
    return found();
}

bool ChildProcess::wait_for_output_end(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // This can stay false after the child has exited, if a process it started still holds the
    // pipes open.
    return changed_.wait_for(lock, timeout, [&] { return streams_ended_; });
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard lock(mutex_);
    return split_lines(output_text_, streams_ended_);
}

bool ChildProcess::wait_for_line(const std::string& line, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // The line has to match in full. If "rea" and then "dy\n" arrive, "ready" is seen only
        // after the second part.
        const std::vector<std::string> so_far = split_lines(output_text_, streams_ended_);
        return std::find(so_far.begin(), so_far.end(), line) != so_far.end();
    });
}

std::optional<std::string> ChildProcess::wait_for_line_starting(std::string_view prefix,
                                                               std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Filled in by the predicate with the first matching line; it stays empty on a timeout or when
    // the streams end without one.
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
        for (const std::string& line : split_lines(output_text_, streams_ended_)) {
            if (line.starts_with(prefix)) {
                found = line;
                return true;
            }
        }
        return streams_ended_;
    });
    return found;
}

bool ChildProcess::write_input(std::string_view bytes) {
    // A pipe may take only part of the bytes, so the loop goes on with the rest. A child that has
    // closed its end makes write fail, and the result is false.
    while (input_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(input_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    // False as well when there is no input pipe or it has been closed; empty input with an open
    // pipe is a success.
    return input_ >= 0;
}

void ChildProcess::close_input() { close_fd(input_); }

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    // A process can be reaped only once, so the stored status answers later calls.
    if (exit_status_ || pid_ <= 0) return exit_status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        rusage usage{};
        // WNOHANG with a short sleep stands in for a wait with a time limit, and even a zero
        // timeout gets one check. wait4 is used because it also reports the child's resource
        // usage.
        const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) {
            exit_status_ = exit_status_of(status);
            if (!exit_status_) continue;  // stopped or continued: not an end
            peak_rss_kib_ = usage.ru_maxrss;
            return exit_status_;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
    // Once the child is reaped its process id may belong to another process, so no signal is sent.
    if (pid_ <= 0 || exit_status_) return exit_status_;
    // SIGKILL cannot be handled by the child, so a grace period for it would serve no purpose.
    if (options_.stop_signal != SIGKILL) {
        ::kill(pid_, options_.stop_signal);
        if (auto status = wait_for_exit(grace)) return status;
    }
    ::kill(pid_, SIGKILL);
    // The killed child still has to be reaped, which also records its status.
    return wait_for_exit(std::chrono::seconds(10));
}

std::optional<int> run_command(std::vector<std::string> command, const std::vector<EnvironmentEdit>& environment,
                               std::chrono::milliseconds timeout, std::string* output) {
    return run_command_with_options(std::move(command), ChildOptions{environment}, timeout, output);
}

std::optional<int> run_command_with_options(std::vector<std::string> command, ChildOptions options,
                                            std::chrono::milliseconds timeout, std::string* output) {
    ChildProcess child(std::move(command), std::move(options));
    if (!child.started()) return std::nullopt;
    // A command that reads its input gets an end of file instead of waiting for input that will
    // not come.
    child.close_input();
    std::optional<int> status = child.wait_for_exit(timeout);
    // An empty result means that the command did not start or that no exit was seen in time;
    // `*output` is then left as it was.
    if (!status) {
        child.stop(std::chrono::milliseconds(500));
        return std::nullopt;
    }
    if (output) {
        // The exit can be noticed before the reader has taken the last bytes. The wait is limited
        // because a process left behind could hold the pipe open.
        child.wait_for_output_end(std::chrono::seconds(2));
        *output = child.standard_output();
    }
    return status;
}

}  // namespace test_support
