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

std::string system_error(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what the pipe holds without waiting; false once it has ended.
bool drain(int& fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      close_if_open(fd);
      return false;
    }
  }
}

std::optional<int> exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::string& path, std::vector<std::string> arguments,
                               std::vector<std::string> environment) {
  int input[2], output[2], errors[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    error_ = system_error("pipe2");
    return;
  }
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    error_ = system_error("pipe2");
    return;
  }

  // Everything the child needs is built before fork: after it, only calls that are safe there.
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    const std::string_view name = text.substr(0, text.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : environment) replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) variables.emplace_back(text);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  input_ = input[1];
  output_ = output[0];
  errors_ = errors[0];
  if (pid_ < 0) {
    error_ = system_error("fork");
    close_if_open(input_);
    close_if_open(output_);
    close_if_open(errors_);
    return;
  }
  ::fcntl(output_, F_SETFL, O_NONBLOCK);
  ::fcntl(errors_, F_SETFL, O_NONBLOCK);
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  close_if_open(input_);
  close_if_open(output_);
  close_if_open(errors_);
}

bool ProgramProcess::type(std::string_view bytes) {
  while (!bytes.empty()) {
    if (input_ < 0) return false;
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ProgramProcess::close_input() { close_if_open(input_); }

ProgramEnd ProgramProcess::wait_for_end(std::chrono::milliseconds limit) {
  ProgramEnd end;
  if (pid_ <= 0) return end;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      pid_ = -1;
      end.peak_rss_kib = usage.ru_maxrss;
      if (!killed) end.exit_status = exit_status_of(status);
      break;
    }
    if (!killed && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      killed = true;
    }
    // Keep the pipes flowing, so a child that writes a lot is never stuck on a full one.
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    ::poll(fds, 2, 10);
    if (output_ >= 0) drain(output_, end.output);
    if (errors_ >= 0) drain(errors_, end.errors);
  }
  // What the child wrote just before it ended; with the child gone the pipes end at once (unless a
  // child of its own holds them, which the poll's timeout bounds).
  for (int round = 0; round < 100 && (output_ >= 0 || errors_ >= 0); ++round) {
    pollfd fds[2] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}};
    ::poll(fds, 2, 10);
    if (output_ >= 0) drain(output_, end.output);
    if (errors_ >= 0) drain(errors_, end.errors);
  }
  close_input();
  return end;
}

}  // namespace test_support
