/*
 * Accepts loopback connections one at a time on a thread of its own, passes bytes both ways
 * between client and server, and stores copies for the test to read. run() opens a new record for
 * an accepted client and relay() fills it until both directions have ended. The records and flags
 * are shared under one mutex, with a condition variable for the waiting methods. A byte in the
 * wake pipe ends whatever poll the thread is in, which is how the destructor stops it.
 */
#include "support/recording_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace test_support {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Turns off Nagle's algorithm, which could otherwise hold back small messages while earlier data
// is unacknowledged.
void no_delay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Sends every byte, waiting for room; false when the peer has gone or the wake descriptor fired.
bool send_all(int fd, std::string_view bytes, int wake) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and MSG_DONTWAIT
        // leaves the waiting to the poll below, which also watches the wake descriptor.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait_for[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
            if (::poll(wait_for, 2, -1) < 0 && errno != EINTR) return false;
            if (wait_for[1].revents != 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

RecordingRelay::RecordingRelay(std::uint16_t server_port, size_t segment_limit_bytes)
    : server_port_(server_port), segment_limit_bytes_(segment_limit_bytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free one; getsockname then writes the chosen port back into
    // this address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        // Taken before close, which could change errno.
        const std::string why = std::strerror(errno);
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error("relay cannot listen: " + why);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

RecordingRelay::~RecordingRelay() {
    // Nobody reads this byte, so the wake descriptor stays readable and every later poll on it
    // returns at once. The descriptors are closed after the join because the thread uses them
    // until then.
    const char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void RecordingRelay::run() {
    for (;;) {
        pollfd wait_accept[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (::poll(wait_accept, 2, -1) < 0 && errno == EINTR) {
        }
        if (wait_accept[1].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        {
            std::lock_guard lock(mutex_);
            // The record is added before relaying, so records_.back() is this connection
            // throughout relay(). The end flags start again with it, while client_connected_ stays
            // set from one connection to the next.
            records_.emplace_back();
            client_ended_ = server_ended_ = false;
        }
        if (!relay(client)) return;
    }
}

bool RecordingRelay::relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(server_port_);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);  // the client sees the connection end, as if refused late
        std::lock_guard lock(mutex_);
        // All flags are set so that a test waiting for the client's end is released. The record
        // stays, empty, and counts as a connection.
        client_connected_ = server_ended_ = client_ended_ = true;
        changed_.notify_all();
        return true;
    }
    no_delay(client);
    no_delay(server);
    {
        std::lock_guard lock(mutex_);
        client_connected_ = true;
        changed_.notify_all();
    }

    bool client_open = true, server_open = true;  // each side may still send to the relay
    bool stopped = false;
    char buffer[65536];
    while (client_open || server_open) {
        // poll skips a negative descriptor, so a side that has ended no longer wakes the loop
        // while the other goes on sending.
        pollfd sources[3] = {{client_open ? client : -1, POLLIN, 0},
                             {server_open ? server : -1, POLLIN, 0},
                             {wake_[0], POLLIN, 0}};
        if (::poll(sources, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (sources[2].revents != 0) {
            stopped = true;
            break;
        }
        if (sources[1].revents != 0) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n > 0) {
                const std::string_view bytes(buffer, static_cast<size_t>(n));
                {
                    std::lock_guard lock(mutex_);
                    // Recorded before it is forwarded: once the client has reacted to some bytes,
                    // from_server() already holds them.
                    records_.back().from_server.append(bytes);
                    // The limit is tested before adding, so the last segment may pass it: with a
                    // limit of 100 and reads of 60 bytes, two are kept, 120 bytes in all. The
                    // count runs across connections.
                    if (segment_bytes_ < segment_limit_bytes_) {
                        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started_);
                        segments_.push_back({at, std::string(bytes)});
                        segment_bytes_ += bytes.size();
                    }
                    changed_.notify_all();
                }
                if (!send_all(client, bytes, wake_[0])) break;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // Only this direction is finished; the loop goes on until the client has ended
                // too.
                server_open = false;
                ::shutdown(client, SHUT_WR);
                std::lock_guard lock(mutex_);
                server_ended_ = true;
                changed_.notify_all();
            }
        }
        if (sources[0].revents != 0) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n > 0) {
                const std::string_view bytes(buffer, static_cast<size_t>(n));
                {
                    std::lock_guard lock(mutex_);
                    // No notification here, since neither waiting method looks at the client's
                    // bytes.
                    records_.back().from_client.append(bytes);
                }
                if (!send_all(server, bytes, wake_[0])) break;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                client_open = false;
                ::shutdown(server, SHUT_WR);
                std::lock_guard lock(mutex_);
                client_ended_ = true;
                changed_.notify_all();
            }
        }
    }
    ::close(client);
    ::close(server);
    std::lock_guard lock(mutex_);
    // Also covers leaving the loop early, after a failed send or a wake-up, when neither end may
    // have been seen.
    client_ended_ = server_ended_ = true;
    changed_.notify_all();
    // A send cut short by the wake byte leaves stopped false, yet run() still ends, because its
    // next poll finds the same byte.
    return !stopped;
}

std::string RecordingRelay::from_server(size_t index) const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, as the relay thread may be appending to the original.
    return index < records_.size() ? records_[index].from_server : std::string{};
}

std::string RecordingRelay::from_client(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < records_.size() ? records_[index].from_client : std::string{};
}

size_t RecordingRelay::connection_count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<RecordingRelay::Segment> RecordingRelay::server_segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

// Looks at the first connection's bytes, even when later ones exist. The predicate runs with the
// mutex held, so it must not call the relay's own accessors, which take the same lock. It is tried
// once before any waiting.
bool RecordingRelay::wait_for_server(const std::function<bool(const std::string&)>& done,
                                     std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Gives the predicate an empty string to refer to before the first connection, without copying
    // the recorded one afterwards.
    static const std::string nothing;
    return changed_.wait_for(lock, timeout,
                             [&] { return done(records_.empty() ? nothing : records_[0].from_server); });
}

bool RecordingRelay::wait_for_client_end(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // A new connection clears the flag, so a call made after that waits for the new client's end.
    return changed_.wait_for(lock, timeout, [&] { return client_ended_; });
}

bool RecordingRelay::client_connected() const {
    std::lock_guard lock(mutex_);
    return client_connected_;
}

bool RecordingRelay::client_ended() const {
    std::lock_guard lock(mutex_);
    return client_ended_;
}

bool RecordingRelay::server_ended() const {
    std::lock_guard lock(mutex_);
    return server_ended_;
}

}  // namespace test_support
