/*
 * Runs a list of steps against a TCP client on a background thread, so a test can decide what its
 * client meets. The constructor listens and starts run(), which accepts a client, hands the steps
 * in order to run_step() and then goes on recording. Sending, pausing and waiting for bytes go
 * through Connection::serve(), a poll loop over the client socket and a wake pipe. What the test
 * reads (bytes received, flags, failures) is shared under mutex_ and announced through changed_;
 * the test's signals go back as a state change under the mutex, then a byte in the pipe.
 */
#include "support/scripted_rfb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Clock::time_point no_deadline = Clock::time_point::max();

Clock::time_point deadline_after(std::chrono::milliseconds timeout) { return Clock::now() + timeout; }

// Rounds up, so 0.3 ms left becomes 1 ms: rounding down would give 0 and the callers' loops would
// spin until the deadline. A deadline already past is clamped to 0, because poll takes a negative
// timeout as no limit.
int poll_timeout_ms(Clock::time_point deadline) {
  if (deadline == no_deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Setting -1 makes a second call harmless, which the sockets rely on: the reset step closes the
// client socket before ~Connection() does, and run() may close the listener before the destructor
// does.
void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

const char* step_name(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::send: return "send";
    case Step::Kind::send_chunks: return "send_chunks";
    case Step::Kind::drip: return "drip";
    case Step::Kind::send_repeated: return "send_repeated";
    case Step::Kind::wait_until_received: return "wait_until_received";
    case Step::Kind::pause: return "pause";
    case Step::Kind::wait_for_release: return "wait_for_release";
    case Step::Kind::close: return "close";
    case Step::Kind::reset: return "reset";
    case Step::Kind::never_answer: return "never_answer";
    case Step::Kind::next_connection: return "next_connection";
  }
  return "?";
}

}  // namespace

// --- Steps -----------------------------------------------------------------------------------

Step Step::send(std::string bytes) {
  Step step;
  step.kind = Kind::send;
  step.bytes = std::move(bytes);
  return step;
}

Step Step::send_chunks(std::string bytes, std::vector<std::size_t> chunk_sizes,
                       std::chrono::milliseconds pause_between) {
  Step step;
  step.kind = Kind::send_chunks;
  step.bytes = std::move(bytes);
  step.chunk_sizes = std::move(chunk_sizes);
  step.delay = pause_between;
  return step;
}

Step Step::drip(std::string bytes, std::chrono::milliseconds delay_between) {
  Step step;
  step.kind = Kind::drip;
  step.bytes = std::move(bytes);
  step.delay = delay_between;
  return step;
}

Step Step::send_repeated(std::string pattern, std::uint64_t total_bytes, std::chrono::milliseconds timeout) {
  Step step;
  step.kind = Kind::send_repeated;
  step.bytes = std::move(pattern);
  step.count = total_bytes;
  step.timeout = timeout;
  return step;
}

Step Step::wait_until_received(std::size_t total_bytes, std::chrono::milliseconds timeout) {
  Step step;
  step.kind = Kind::wait_until_received;
  step.count = total_bytes;
  step.timeout = timeout;
  return step;
}

Step Step::pause(std::chrono::milliseconds duration) {
  Step step;
  step.kind = Kind::pause;
  step.delay = duration;
  return step;
}

Step Step::wait_for_release(std::chrono::milliseconds timeout) {
  Step step;
  step.kind = Kind::wait_for_release;
  step.timeout = timeout;
  return step;
}

Step Step::close() {
  Step step;
  step.kind = Kind::close;
  return step;
}

Step Step::reset() {
  Step step;
  step.kind = Kind::reset;
  return step;
}

Step Step::never_answer() {
  Step step;
  step.kind = Kind::never_answer;
  return step;
}

Step Step::next_connection(std::chrono::milliseconds timeout) {
  Step step;
  step.kind = Kind::next_connection;
  step.timeout = timeout;
  return step;
}

// --- The connection and its event loop -------------------------------------------------------

struct ScriptedRfbServer::Connection {
  // `stopped` means the server is being destroyed. `send_failed` covers a failed poll as well as a
  // failed send; send_error holds the text for both.
  enum class Outcome { done, timed_out, stopped, send_failed };

  explicit Connection(ScriptedRfbServer& owner) : server(owner) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ScriptedRfbServer& server;
  int fd = -1;
  bool end_of_stream = false;  // the client closed or reset: nothing more to read
  std::string send_error;

  ~Connection() { close_if_open(fd); }

  // Reads whatever has arrived, without waiting.
  void read_available() {
    char buffer[65536];
    while (!end_of_stream) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        std::lock_guard lock(server.mutex_);
        server.received_.append(buffer, static_cast<std::size_t>(n));
        server.changed_.notify_all();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      end_of_stream = true;  // 0: end of stream; anything else: the connection broke
      std::lock_guard lock(server.mutex_);
      // The bytes were appended before this flag is set, so a test that sees client_closed() true
      // finds the connection's last bytes in received().
      server.client_closed_ = true;
      server.changed_.notify_all();
    }
  }

  // The one loop every step runs in: until `done()` holds or the deadline passes, it records what
  // the client sends and writes `pending` as the socket takes it. Reading never stops, so a client
  // that writes while the server writes cannot deadlock the two.
  template <typename Done>
  Outcome serve(Clock::time_point deadline, std::string_view& pending, Done done) {
    // The condition is tested before the stop flag and the deadline, so bytes that arrive just in
    // time count as done. It is called without mutex_, because some conditions lock it themselves
    // and one thread cannot lock a std::mutex twice. `pending` is the caller's own view and
    // shrinks here as bytes go out.
    while (true) {
      if (done()) return Outcome::done;
      {
        std::lock_guard lock(server.mutex_);
        if (server.stopping_) return Outcome::stopped;
      }
      if (Clock::now() >= deadline) return Outcome::timed_out;

      pollfd fds[2] = {{server.wake_read_, POLLIN, 0}, {fd, 0, 0}};
      if (fd >= 0 && !end_of_stream) fds[1].events |= POLLIN;
      if (fd >= 0 && !pending.empty()) fds[1].events |= POLLOUT;
      // The socket is left out when there is nothing to wait for on it. poll reports POLLHUP even
      // with no events asked for, so a connection the client has ended could otherwise make this
      // loop spin.
      const nfds_t count = fds[1].events != 0 ? 2 : 1;
      if (::poll(fds, count, poll_timeout_ms(deadline)) < 0 && errno != EINTR) {
        send_error = system_error("poll");
        return Outcome::send_failed;
      }
      if ((fds[0].revents & POLLIN) != 0) {
        char drain[64];
        // Emptied completely, or the leftover bytes would make the next poll return at once. The
        // bytes carry no meaning; the top of the loop reads the state they announce.
        while (::read(server.wake_read_, drain, sizeof drain) > 0) {
        }
      }
      if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_available();
      if (count == 2 && !pending.empty() && (fds[1].revents & (POLLOUT | POLLERR)) != 0) {
        // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a
        // SIGPIPE, which by default would end the test process. A short write is normal: with 10
        // bytes pending and 4 taken, 6 stay for the next round.
        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n > 0) {
          pending.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          send_error = system_error("send");
          return Outcome::send_failed;
        }
      }
    }
  }

  // `bytes` is this call's own copy of the view, so serve() can shrink it. Done means the kernel
  // has taken the last byte, not that the client has read it; an empty view is done at once.
  Outcome send(std::string_view bytes, Clock::time_point deadline) {
    return serve(deadline, bytes, [&] { return bytes.empty(); });
  }

  // Waits out the time, recording meanwhile; only a stop cuts it short.
  Outcome idle(Clock::time_point deadline) {
    std::string_view nothing;
    const Outcome outcome = serve(deadline, nothing, [] { return false; });
    // The condition never holds, so the deadline passing is the success of this wait.
    return outcome == Outcome::timed_out ? Outcome::done : outcome;
  }
};

// --- The server ------------------------------------------------------------------------------

namespace {

// The loopback address of either family, port 0 (the kernel picks one).
socklen_t loopback_address(ScriptedRfbServer::Loopback on, sockaddr_storage& address) {
  address = {};
  if (on == ScriptedRfbServer::Loopback::ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    return sizeof v6;
  }
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sizeof v4;
}

}  // namespace

bool ScriptedRfbServer::ipv6_loopback_available() {
  const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_storage address{};
  const socklen_t length = loopback_address(Loopback::ipv6, address);
  // Binding, not just opening a socket, is the test: the kernel can offer IPv6 sockets while no
  // interface has ::1.
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0;
  ::close(probe);
  return bound;
}

ScriptedRfbServer::ScriptedRfbServer(std::vector<Step> script, Loopback on) : script_(std::move(script)) {
  try {
    sockaddr_storage address{};
    socklen_t length = loopback_address(on, address);
    listener_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) throw std::runtime_error(system_error("socket"));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      throw std::runtime_error(system_error("bind"));
    }
    if (::listen(listener_, 1) != 0) throw std::runtime_error(system_error("listen"));
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error(system_error("getsockname"));
    }
    port_ = ntohs(on == Loopback::ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                       : reinterpret_cast<sockaddr_in&>(address).sin_port);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(system_error("pipe2"));
    wake_read_ = wake[0];
    wake_write_ = wake[1];
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the listener is closed by
    // hand.
    close_if_open(listener_);
    throw;
  }
  thread_ = std::thread([this] { run(); });
}

ScriptedRfbServer::~ScriptedRfbServer() {
  {
    std::lock_guard lock(mutex_);
    // The flag comes before the byte. The other way round the thread could drain the byte, find
    // stopping_ still false and go back to sleep in poll, leaving join() to wait forever.
    stopping_ = true;
  }
  changed_.notify_all();
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write_, "s", 1);
  // The descriptors are closed after the join because the thread may poll them until it returns.
  thread_.join();
  close_if_open(listener_);
  close_if_open(wake_read_);
  close_if_open(wake_write_);
}

void ScriptedRfbServer::release() {
  {
    std::lock_guard lock(mutex_);
    // A counter rather than a flag, so two calls let two steps pass. Draining the wake byte during
    // another step loses nothing, since wait_for_release looks at the counter.
    ++releases_;
  }
  [[maybe_unused]] const ssize_t ignored = ::write(wake_write_, "r", 1);
}

void ScriptedRfbServer::fail(std::string message) {
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(message));
  changed_.notify_all();
}

// Needs connection.fd to be -1 on entry, otherwise the loop is skipped and the old socket is taken
// for a new client. Clearing end_of_stream is left to the caller.
bool ScriptedRfbServer::accept_client(Connection& connection, Clock::time_point deadline) {
  while (connection.fd < 0) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
    }
    if (Clock::now() >= deadline) return false;
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, poll_timeout_ms(deadline)) < 0 && errno != EINTR) {
      fail(system_error("poll for a client"));
      return false;
    }
    char drain[64];
    while (::read(wake_read_, drain, sizeof drain) > 0) {
    }
    if ((fds[0].revents & POLLIN) != 0) {
      connection.fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
  }
  const int one = 1;
  ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // chunks stay apart
  {
    std::lock_guard lock(mutex_);
    connected_ = true;
    client_closed_ = false;
    // The record runs on across clients, and this marks where the new one begins: if the first
    // client sent 41 bytes, a wait for 12 on the second is met when the record reaches 53.
    connection_start_ = received_.size();
    ++connections_;
  }
  changed_.notify_all();
  return true;
}

// The connection is a local, so a client socket still open closes when this function returns; the
// serve() at its end is what keeps the client connected after the script.
void ScriptedRfbServer::run() {
  Connection connection(*this);
  // Searched before the first accept: with such a step the listener must outlive the first client.
  const bool more_clients = std::any_of(script_.begin(), script_.end(), [](const Step& step) {
    return step.kind == Step::Kind::next_connection;
  });
  if (more_clients) {
    if (!accept_client(connection, no_deadline)) return;
  }

  // Accept the one client; the listener closes with it, so a second client is refused.
  while (!more_clients && connection.fd < 0) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      fail(system_error("poll for a client"));
      return;
    }
    char drain[64];
    while (::read(wake_read_, drain, sizeof drain) > 0) {
    }
    if ((fds[0].revents & POLLIN) != 0) {
      connection.fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
  }
  if (!more_clients) {
    close_if_open(listener_);
    const int one = 1;
    ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // chunks stay apart
    {
      std::lock_guard lock(mutex_);
      connected_ = true;
      connections_ = 1;
    }
    changed_.notify_all();
  }

  for (std::size_t i = 0; i < script_.size(); ++i) {
    if (!run_step(connection, script_[i], i)) break;
  }
  {
    std::lock_guard lock(mutex_);
    script_done_ = true;
  }
  changed_.notify_all();

  // Keep recording until the client closes or the server is destroyed.
  std::string_view nothing;
  // fd is -1 after a reset or when no next client came, and then there is nothing left to record.
  connection.serve(no_deadline, nothing, [&] { return connection.fd < 0 || connection.end_of_stream; });
}

bool ScriptedRfbServer::run_step(Connection& connection, const Step& step, std::size_t index) {
  using Outcome = Connection::Outcome;
  const std::string where = "step " + std::to_string(index + 1) + " (" + step_name(step.kind) + ")";
  // Turns an outcome into "go on" or "end the script". `stopped` returns false without a message,
  // since destroying the server during a step is no failure of the script.
  auto report = [&](Outcome outcome, const std::string& what) {
    if (outcome == Outcome::done) return true;
    if (outcome == Outcome::timed_out) fail(where + ": " + what);
    if (outcome == Outcome::send_failed) fail(where + ": " + connection.send_error);
    return false;
  };
  // Returns false even on success, which ends the loop in run(); steps left over are reported
  // rather than quietly dropped.
  auto terminal = [&] {
    if (index + 1 < script_.size()) fail(where + " ends the connection, but steps follow it");
    return false;
  };

  switch (step.kind) {
    case Step::Kind::send:
      return report(connection.send(step.bytes, deadline_after(step.timeout)),
                    "timed out sending " + std::to_string(step.bytes.size()) + " bytes");

    case Step::Kind::send_chunks:
    case Step::Kind::drip: {
      // With sizes {4, 4} and 10 bytes the pieces are 4, 4 and 2. A size beyond the bytes left is
      // cut to them, and a size of 0 sends nothing but still costs a delay.
      std::vector<std::size_t> sizes = step.chunk_sizes;
      if (step.kind == Step::Kind::drip) sizes.assign(step.bytes.size(), 1);
      std::string_view rest = step.bytes;
      for (std::size_t piece = 0; !rest.empty(); ++piece) {
        // There is no wait before the first piece or after the last. The empty text is never used,
        // because idle() does not return timed_out.
        if (piece > 0 && !report(connection.idle(deadline_after(step.delay)), "")) return false;
        const std::size_t size = piece < sizes.size() ? std::min(sizes[piece], rest.size()) : rest.size();
        // The timeout starts anew for each piece, so the whole step may last longer than
        // step.timeout.
        if (!report(connection.send(rest.substr(0, size), deadline_after(step.timeout)),
                    "timed out sending piece " + std::to_string(piece + 1))) {
          return false;
        }
        rest.remove_prefix(size);
      }
      return true;
    }

    case Step::Kind::send_repeated: {
      if (step.bytes.empty()) {
        fail(where + ": nothing to repeat");
        return false;
      }
      // A block of whole copies, so every piece taken from its start goes on where the last ended.
      std::string block;
      while (block.size() < 65536) block += step.bytes;
      const Clock::time_point deadline = deadline_after(step.timeout);
      std::uint64_t sent = 0;
      std::size_t phase = 0;  // where in the pattern the next byte lies
      while (sent < step.count) {
        // With a 5-byte pattern the block is 65540 bytes and a piece at most 65535; even from
        // phase 4 it would end at 65539, inside the block. substr() then returns the full size and
        // `sent` stays exact.
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(step.count - sent, block.size() - step.bytes.size()));
        if (!report(connection.send(std::string_view(block).substr(phase, size), deadline),
                    "timed out after " + std::to_string(sent) + " of " + std::to_string(step.count) + " bytes")) {
          return false;
        }
        sent += size;
        phase = (phase + size) % step.bytes.size();
      }
      return true;
    }

    case Step::Kind::wait_until_received: {
      std::string_view nothing;
      // Done means either enough bytes or a client that has closed, so the count is looked at
      // again below. A client that sends the full count and then closes passes.
      const Outcome outcome =
          connection.serve(deadline_after(step.timeout), nothing, [&] {
            std::lock_guard lock(mutex_);
            return received_.size() - connection_start_ >= step.count || connection.end_of_stream;
          });
      const std::size_t got = [&] {
        std::lock_guard lock(mutex_);
        return received_.size() - connection_start_;
      }();
      if (outcome == Outcome::done && got < step.count) {
        fail(where + ": the client closed after " + std::to_string(got) + " of " +
             std::to_string(step.count) + " bytes");
        return false;
      }
      return report(outcome, "timed out with " + std::to_string(got) + " of " +
                                 std::to_string(step.count) + " bytes received");
    }

    case Step::Kind::pause:
      return report(connection.idle(deadline_after(step.delay)), "");

    case Step::Kind::wait_for_release: {
      std::string_view nothing;
      return report(connection.serve(deadline_after(step.timeout), nothing,
                                     [&] {
                                       std::lock_guard lock(mutex_);
                                       if (releases_ == 0) return false;
                                       // The condition has a side effect: it takes one release
                                       // when it holds. serve() returns on the first true, so a
                                       // step uses up exactly one.
                                       --releases_;
                                       return true;
                                     }),
                    "timed out waiting for release()");
    }

    case Step::Kind::close:
      // FIN only: the server goes on reading, so client_closed() shows when the client closes too.
      ::shutdown(connection.fd, SHUT_WR);
      return terminal();

    case Step::Kind::reset: {
      // Must be set before the close: lingering with a time of 0 makes close() drop unsent data
      // and send RST instead of FIN.
      const linger abort_on_close{1, 0};
      ::setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      close_if_open(connection.fd);
      return terminal();
    }

    case Step::Kind::never_answer:
      return terminal();

    case Step::Kind::next_connection: {
      ::shutdown(connection.fd, SHUT_WR);
      close_if_open(connection.fd);
      // Left true, the end of the last client's stream would keep serve() from reading the new
      // one.
      connection.end_of_stream = false;
      if (!accept_client(connection, deadline_after(step.timeout))) {
        fail(where + ": no client connected again");
        return false;
      }
      return true;
    }
  }
  return false;
}

// --- What the test sees ----------------------------------------------------------------------

template <typename Predicate>
bool ScriptedRfbServer::wait_until(std::chrono::milliseconds timeout, Predicate predicate) const {
  std::unique_lock lock(mutex_);
  // wait_for tests the predicate first, so a condition that already holds returns at once, and it
  // runs the predicate with mutex_ held. Predicates therefore read the fields directly; a getter
  // such as received_size() would lock the same mutex twice.
  return changed_.wait_for(lock, timeout, predicate);
}

std::string ScriptedRfbServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t ScriptedRfbServer::received_size() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

bool ScriptedRfbServer::wait_for_received(std::size_t total_bytes,
                                          std::chrono::milliseconds timeout) const {
  return wait_until(timeout, [&] { return received_.size() >= total_bytes; });
}

std::size_t ScriptedRfbServer::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// connected_ is not cleared when a client leaves, so this means that one has connected at some
// time; connection_count() tells a second client from the first.
bool ScriptedRfbServer::client_connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

bool ScriptedRfbServer::wait_for_client(std::chrono::milliseconds timeout) const {
  return wait_until(timeout, [&] { return connected_; });
}

// Goes back to false when accept_client() takes the next client. The script's own reset and
// next_connection steps do not themselves set it.
bool ScriptedRfbServer::client_closed() const {
  std::lock_guard lock(mutex_);
  return client_closed_;
}

bool ScriptedRfbServer::wait_for_client_close(std::chrono::milliseconds timeout) const {
  return wait_until(timeout, [&] { return client_closed_; });
}

bool ScriptedRfbServer::script_done() const {
  std::lock_guard lock(mutex_);
  return script_done_;
}

// Times out if no client connects, since the steps start after the accept.
bool ScriptedRfbServer::wait_for_script_done(std::chrono::milliseconds timeout) const {
  return wait_until(timeout, [&] { return script_done_; });
}

std::vector<std::string> ScriptedRfbServer::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

}  // namespace test_support
