/*
 * Starts a program with its three standard streams on pipes and gathers what it writes. The
 * constructor forks and then starts a collector thread, which polls both output pipes and appends
 * to two strings under the mutex. wait_for_exit reaps the child, then waits a short while for the
 * collector to reach the end of the streams. The destructor kills a child that has not been
 * reaped, wakes the collector through its own pipe and joins it before closing the descriptors.
 */
#include "support/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace test_support {

namespace {

// Follows the shell's convention for signals: a child killed by SIGKILL (9) gives 137.
std::optional<int> exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ProgramProcess::ProgramProcess(std::vector<std::string> argv, std::vector<std::string> environment) {
  if (argv.empty()) {
    error_ = "no program given";
    return;
  }
  // A write to a program that has ended must fail with EPIPE, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);

  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of the new program, while the dup2 copies on descriptors
  // 0 to 2 stay open. A stray write end there would keep end of file from ever being seen.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(errors, O_CLOEXEC) != 0) {
    error_ = std::string("pipe2: ") + std::strerror(errno);
    for (int* pipe : {input, output, errors}) {
      close_fd(pipe[0]);
      close_fd(pipe[1]);
    }
    return;
  }
  // Everything the child needs is prepared before fork: after it, only exec-safe calls.
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    // The name keeps its equals sign, so that replacing PATH= leaves a variable such as PATHS=
    // alone.
    const std::string_view name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : environment) replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) variables.emplace_back(text);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  // The pointers are taken once the vector is complete, because growing it could move the strings.
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // Read before the fork so that the child can tell whether it has already been handed to another
  // parent.
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);  // the test died before prctl took effect
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    ::execvpe(args[0], args.data(), envp.data());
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
  // Without this pipe the descriptors stay as they were, and the collector ends with the streams
  // alone.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) == 0) {
    wake_read_ = wake[0];
    wake_write_ = wake[1];
  }
  // Started after the descriptors are set, since the collector reads them without the lock.
  collector_ = std::thread([this] { collect(); });
}

ProgramProcess::~ProgramProcess() {
  close_input();
  // A child already reaped must not be signalled: its pid may belong to another process by now.
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The pipes end with the process, unless something it started keeps them open: the collector
  // is told to stop all the same.
  if (wake_write_ >= 0) (void)!::write(wake_write_, "x", 1);
  if (collector_.joinable()) collector_.join();
  for (int* fd : {&output_, &errors_, &wake_read_, &wake_write_}) close_fd(*fd);
}

void ProgramProcess::collect() {
  int open_streams = 2;
  pollfd streams[3] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
  char buffer[4096];
  while (open_streams > 0) {
    if (::poll(streams, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (streams[2].revents != 0) break;  // the object is going
    for (int i = 0; i < 2; ++i) {
      pollfd& stream = streams[i];
      // A hang-up also sets revents, so remaining data is read until read returns 0.
      if (stream.fd < 0 || stream.revents == 0) continue;
      const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        stream.fd = -1;  // poll skips it from now on
        --open_streams;
        continue;
      }
      std::lock_guard lock(mutex_);
      (stream.fd == output_ ? output_text_ : error_text_).append(buffer, static_cast<std::size_t>(n));
    }
  }
  std::lock_guard lock(mutex_);
  // Set however the loop ended, so that a waiter does not sit out its time limit for a collector
  // that has stopped.
  collected_ = true;
  changed_.notify_all();
}

// Writes may be partial, so the loop drops what was taken and goes on; it blocks while the pipe is
// full. Empty input just tells whether the pipe is still open.
bool ProgramProcess::write_input(std::string_view bytes) {
  while (input_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return input_ >= 0;
}

void ProgramProcess::close_input() { close_fd(input_); }

std::optional<int> ProgramProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (exit_status_ || pid_ <= 0) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    rusage usage{};
    // wait4 gives the resource usage along with the status, and WNOHANG lets the loop keep its
    // deadline. The child is checked before the clock, so a zero timeout still notices one that
    // has ended.
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      exit_status_ = exit_status_of(status);
      peak_rss_kib_ = usage.ru_maxrss;
      break;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // What the program wrote last is collected before the status is given out.
  std::unique_lock lock(mutex_);
  // Bounded, because a grandchild may hold the pipes open; the status is returned either way.
  changed_.wait_for(lock, std::chrono::seconds(2), [&] { return collected_; });
  return exit_status_;
}

std::string ProgramProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_text_;
}

std::string ProgramProcess::errors() const {
  std::lock_guard lock(mutex_);
  return error_text_;
}

}  // namespace test_support
