/*
 * Wraps one blocking TCP socket, with the descriptor itself as the state: -1 after a failed
 * connect or a close makes later sends return false and reads return nothing at once. Both reads
 * turn their timeout into a fixed deadline and wait in poll before each recv. Failures are kept as
 * errno values rather than thrown.
 */
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace test_support {

LoopbackClient::LoopbackClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // Saved before close(), which may overwrite errno.
    error_ = errno;
    close();
  }
}

LoopbackClient::~LoopbackClient() { close(); }

bool LoopbackClient::send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the test
    // process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return fd_ >= 0;
}

bool LoopbackClient::wait_readable(std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of giving up before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd_, POLLIN, 0};
    // A negative timeout would make poll wait forever; a deadline already past becomes 0, a single
    // look.
    const int timeout_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, std::numeric_limits<int>::max()));
    const int ready = ::poll(&waiting, 1, timeout_ms);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
}

std::string LoopbackClient::read_exact(std::size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string bytes;
  while (fd_ >= 0 && !end_of_stream_ && bytes.size() < size && wait_readable(deadline)) {
    char buffer[65536];
    // Capped at what is still missing, so later bytes stay queued for the next read: for 70000, at
    // most 65536, then the rest.
    const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      end_of_stream_ = true;
    } else if (errno != EINTR) {
      error_ = errno;
      break;
    }
  }
  return bytes;
}

std::string LoopbackClient::read_some(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (fd_ < 0 || end_of_stream_ || !wait_readable(deadline)) return {};
  char buffer[65536];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  if (n == 0) end_of_stream_ = true;
  if (n < 0) error_ = errno;
  return {};
}

void LoopbackClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close, such as the destructor's, harmless.
  fd_ = -1;
}

void LoopbackClient::reset() {
  if (fd_ < 0) return;
  const linger abort_on_close{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  close();
}

}  // namespace test_support
