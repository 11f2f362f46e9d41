#include "support/vnc_test_server_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

std::optional<int> exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

std::string vnc_test_server_path() {
#ifdef TAVREL_VNC_TEST_SERVER
  return TAVREL_VNC_TEST_SERVER;
#else
  return {};
#endif
}

VncTestServerProcess::VncTestServerProcess(std::vector<std::string> options,
                                           std::chrono::milliseconds startup_timeout) {
  const std::string path = vnc_test_server_path();
  if (path.empty()) {
    error_ = "vnc_test_server was not built (libvncserver missing)";
    return;
  }
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    error_ = std::string("pipe2: ") + std::strerror(errno);
    return;
  }
  // Everything the child needs is prepared before fork: after it, only exec-safe calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (std::string& option : options) argv.push_back(option.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(126);  // the test died before prctl took effect
    ::dup2(output[1], STDOUT_FILENO);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(output[1]);
  if (pid_ < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    ::close(output[0]);
    return;
  }
  output_ = output[0];
  reader_ = std::thread([this] { read_output(); });

  std::unique_lock lock(mutex_);
  auto port_line = [&] {
    return std::find_if(lines_.begin(), lines_.end(),
                        [](const std::string& line) { return line.rfind("PORT ", 0) == 0; });
  };
  changed_.wait_for(lock, startup_timeout, [&] { return port_line() != lines_.end() || output_ended_; });
  if (const auto found = port_line(); found != lines_.end()) {
    const int port = std::atoi(found->c_str() + 5);
    if (port > 0 && port <= 65535) port_ = static_cast<std::uint16_t>(port);
  }
  if (port_ == 0) {
    error_ = "vnc_test_server printed no port";
    for (const std::string& line : lines_) error_ += "\n  " + line;
  }
}

VncTestServerProcess::~VncTestServerProcess() {
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  if (reader_.joinable()) reader_.join();  // the pipe ends with the process
  if (output_ >= 0) ::close(output_);
}

void VncTestServerProcess::read_output() {
  std::string partial;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(n));
    std::lock_guard lock(mutex_);
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
      lines_.push_back(partial.substr(0, end));
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  if (!partial.empty()) lines_.push_back(partial);
  output_ended_ = true;
  changed_.notify_all();
}

std::vector<std::string> VncTestServerProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool VncTestServerProcess::wait_for_line(const std::string& line,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  });
}

std::optional<int> VncTestServerProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (exit_status_ || pid_ <= 0) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_status_ = exit_status_of(status);
      return exit_status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace test_support
