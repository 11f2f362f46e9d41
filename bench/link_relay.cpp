// A TCP relay on 127.0.0.1 between a viewer and a server that counts what it carries and, when
// asked, behaves as a slow network link: each direction then carries at most RATE bytes a second
// and hands every byte on DELAY ms after the link has carried it, as a line of that bandwidth and
// one-way delay does. In user space, so it needs no root, no network namespace and no tc.
//
//   link_relay SERVER_PORT [--rate BYTES_PER_S] [--delay-ms MS] [--record FILE]
//
// Without --rate the bytes go on as they come (after DELAY, 0 by default). Connections are taken
// one after another. --record writes what the server sent on the first connection to FILE (at
// most 16 MiB), for replay_bench. Standard output, one line each, flushed at once:
//   PORT <n>                                  once, as soon as it listens
//   BYTES <from server> <from client> <ns>    for each line "count" on standard input: the bytes
//                                             relayed so far (every connection) and CLOCK_MONOTONIC
// It ends when its standard input ends. Exit status 2 for bad options, 1 when it cannot listen.
//
// The link is modelled in pieces of at most one TCP segment (1448 bytes): a piece read at time t
// leaves when the line is free (at t, or when the piece before it has gone through, at RATE) and
// arrives DELAY later. At most 64 KiB wait in the relay in each direction; beyond that it stops
// reading, so the sender is held back by TCP as a real link would hold it, with the relay's
// receive buffers kept small for the same reason.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

namespace {

constexpr size_t piece_bytes = 1448;
constexpr size_t queue_limit_bytes = 64 * 1024;
constexpr int socket_buffer_bytes = 64 * 1024;
constexpr size_t record_limit_bytes = 16 * 1024 * 1024;

std::int64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Link {
    double rate_bytes_per_s = 0;  // 0: as fast as the bytes come
    std::int64_t delay_ns = 0;
};

// One direction of a connection: what was read from `from` and waits to be written to `to`.
struct Direction {
    struct Piece {
        std::int64_t due_ns;  // when it may be handed on
        std::string bytes;
        size_t sent = 0;
    };
    int from = -1;
    int to = -1;
    std::deque<Piece> queue;
    size_t queued = 0;
    std::int64_t line_free_ns = 0;  // when the line has carried what it was given so far
    bool from_ended = false;
    bool to_shut = false;
    bool to_full = false;  // the socket would not take a due piece: wait until it is writable
    std::uint64_t* total = nullptr;  // not owned
    std::FILE* record = nullptr;     // not owned; what was read goes here too, when set
    size_t recorded = 0;

    bool done() const { return to_shut; }

    // Reads what has come and queues it as it would cross the link.
    void take(const Link& link) {
        char bytes[16384];
        const ssize_t n = ::recv(from, bytes, std::min(sizeof bytes, queue_limit_bytes - queued), 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            from_ended = true;
            return;
        }
        const std::int64_t now = now_ns();
        *total += static_cast<std::uint64_t>(n);
        if (record && recorded < record_limit_bytes) {
            const size_t kept = std::min(static_cast<size_t>(n), record_limit_bytes - recorded);
            std::fwrite(bytes, 1, kept, record);
            recorded += kept;
        }
        queued += static_cast<size_t>(n);
        if (link.rate_bytes_per_s <= 0) {
            queue.push_back({now + link.delay_ns, std::string(bytes, static_cast<size_t>(n))});
            return;
        }
        for (size_t at = 0; at < static_cast<size_t>(n); at += piece_bytes) {
            const size_t size = std::min(piece_bytes, static_cast<size_t>(n) - at);
            line_free_ns = std::max(line_free_ns, now) + static_cast<std::int64_t>(static_cast<double>(size) * 1e9 / link.rate_bytes_per_s);
            queue.push_back({line_free_ns + link.delay_ns, std::string(bytes + at, size)});
        }
    }

    // Hands on every piece that is due, as far as the socket takes it.
    void hand_on() {
        const std::int64_t now = now_ns();
        while (!queue.empty() && queue.front().due_ns <= now) {
            Piece& piece = queue.front();
            const ssize_t n = ::send(to, piece.bytes.data() + piece.sent, piece.bytes.size() - piece.sent, MSG_NOSIGNAL);
            to_full = n < 0 && (errno == EAGAIN || errno == EINTR);
            if (to_full) return;
            if (n < 0) {  // the other side is gone: drop the rest
                queue.clear();
                queued = 0;
                from_ended = true;
                break;
            }
            piece.sent += static_cast<size_t>(n);
            queued -= static_cast<size_t>(n);
            if (piece.sent < piece.bytes.size()) return;
            queue.pop_front();
        }
        if (queue.empty() && from_ended && !to_shut) {
            ::shutdown(to, SHUT_WR);
            to_shut = true;
        }
    }

    // Waiting to write a due piece the socket would not take.
    bool blocked() const { return to_full && !queue.empty(); }
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "link_relay: %s\nusage: link_relay SERVER_PORT [--rate BYTES_PER_S] [--delay-ms MS] [--record FILE]\n",
                 why);
    std::exit(2);
}

int open_listener(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

void prepare(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socket_buffer_bytes, sizeof socket_buffer_bytes);
}

int connect_to_server(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    prepare(fd);  // before the connection, so the window starts small
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void make_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage("no server port");
    const long server_port = std::strtol(argv[1], nullptr, 10);
    if (server_port <= 0 || server_port > 65535) usage("the server port is a number from 1 to 65535");
    Link link;
    std::FILE* record = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) usage("an option without its value");
        if (option == "--record") {
            record = std::fopen(argv[++i], "wb");
            if (!record) usage("the recording cannot be written");
            continue;
        }
        const double value = std::strtod(argv[++i], nullptr);
        if (option == "--rate" && value > 0) {
            link.rate_bytes_per_s = value;
        } else if (option == "--delay-ms" && value >= 0) {
            link.delay_ns = static_cast<std::int64_t>(value * 1e6);
        } else {
            usage("unknown option or bad value");
        }
    }
    std::uint16_t port = 0;
    const int listener = open_listener(port);
    if (listener < 0) {
        std::fprintf(stderr, "link_relay: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("PORT %u\n", port);
    std::fflush(stdout);

    std::uint64_t from_server = 0, from_client = 0;
    Direction down, up;  // server to viewer, viewer to server
    bool connected = false;
    std::string commands;
    for (;;) {
        if (connected && down.done() && up.done()) {
            ::close(down.from);
            ::close(up.from);
            connected = false;
            if (record) {  // the first connection's alone
                std::fclose(record);
                record = nullptr;
            }
        }
        pollfd watched[5];
        nfds_t count = 0;
        watched[count++] = {STDIN_FILENO, POLLIN, 0};
        if (!connected) {
            watched[count++] = {listener, POLLIN, 0};
        } else {
            for (Direction* d : {&down, &up}) {
                if (!d->from_ended && d->queued < queue_limit_bytes) watched[count++] = {d->from, POLLIN, 0};
                if (d->blocked()) watched[count++] = {d->to, POLLOUT, 0};
            }
        }
        // Until the next piece is due.
        std::int64_t wait_ns = 1'000'000'000;
        if (connected) {
            for (const Direction* d : {&down, &up}) {
                if (!d->queue.empty() && !d->blocked()) wait_ns = std::min(wait_ns, std::max<std::int64_t>(0, d->queue.front().due_ns - now_ns()));
            }
        }
        const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000), static_cast<long>(wait_ns % 1'000'000'000)};
        if (::ppoll(watched, count, &timeout, nullptr) < 0 && errno != EINTR) return 1;

        if (watched[0].revents != 0) {
            char bytes[256];
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n <= 0) {
                if (record) std::fclose(record);
                return 0;
            }
            commands.append(bytes, static_cast<size_t>(n));
            for (size_t end; (end = commands.find('\n')) != std::string::npos; commands.erase(0, end + 1)) {
                if (commands.compare(0, end, "count") == 0) {
                    std::printf("BYTES %llu %llu %lld\n", static_cast<unsigned long long>(from_server),
                                static_cast<unsigned long long>(from_client), static_cast<long long>(now_ns()));
                    std::fflush(stdout);
                }
            }
        }
        if (!connected) {
            if (count > 1 && (watched[1].revents & POLLIN) != 0) {
                const int viewer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (viewer < 0) continue;
                const int server = connect_to_server(static_cast<std::uint16_t>(server_port));
                if (server < 0) {
                    ::close(viewer);
                    continue;
                }
                prepare(viewer);
                make_non_blocking(viewer);
                make_non_blocking(server);
                down = {};
                down.from = server;
                down.to = viewer;
                down.total = &from_server;
                down.record = record;
                up = {};
                up.from = viewer;
                up.to = server;
                up.total = &from_client;
                connected = true;
            }
            continue;
        }
        for (nfds_t i = 1; i < count; ++i) {
            if (watched[i].revents == 0) continue;
            for (Direction* d : {&down, &up}) {
                if (watched[i].fd == d->from && (watched[i].events & POLLIN) != 0) d->take(link);
            }
        }
        down.hand_on();
        up.hand_on();
    }
}
