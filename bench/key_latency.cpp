// How long a key takes from its byte on the viewer's standard input to its KeyEvent arriving at
// the server, median and 99th percentile over many keys: while the viewer is idle, and while it
// takes a stream of full-screen updates (keys wait in the keyboard buffer while an update is
// drawn). The program here is the server: a minimal RFB 3.3 peer on 127.0.0.1 with one thread that
// receives (and timestamps each KeyEvent the moment it arrives) and one that sends an update for
// every request in the stream case. It starts the real program headless with its standard input
// on a pipe, so a key goes the whole way: pipe, headless frontend, keyboard buffer, poll_input,
// the TCP driver, the loopback socket. With --zrle the stream's updates are ZRLE (the viewer is
// told to ask for it), each a new frame of a picture of text-like stripes in tiles of palette runs,
// packed palettes and plain runs, encoded as it is asked for on one zlib stream.
//
//   key_latency TAVREL_BINARY [--keys N] [--stream [--zrle]] [--width W --height H]
//
// One line: "key_latency <idle|stream|zrle> WxH keys=N median_us=.. p99_us=.. max_us=.. updates=..".
// Exit status 1 when the session could not be set up or a key never arrived.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness/loopback_listener.h"
#include "support/encoders.h"
#include "support/rfb_messages.h"

extern char** environ;

namespace {

using steady = std::chrono::steady_clock;

struct Options {
    std::string tavrel;
    int keys = 1000;
    bool stream = false;
    bool zrle = false;
    int width = 320;
    int height = 200;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto number = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (arg == "--keys") {
            options.keys = number();
        } else if (arg == "--stream") {
            options.stream = true;
        } else if (arg == "--zrle") {
            options.zrle = true;
        } else if (arg == "--width") {
            options.width = number();
        } else if (arg == "--height") {
            options.height = number();
        } else {
            options.tavrel = arg;
        }
    }
    if (options.tavrel.empty() || options.keys <= 0 || options.width <= 0 || options.height <= 0 ||
        (options.zrle && !options.stream)) {
        std::fprintf(stderr, "usage: key_latency TAVREL_BINARY [--keys N] [--stream [--zrle]] [--width W --height H]\n");
        std::exit(2);
    }
    return options;
}

// Everything the receiving thread learns, for the main thread.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    bool settings_done = false;      // SetEncodings came: the viewer shows its mode menu
    uint64_t requests = 0;           // FramebufferUpdateRequests
    std::vector<std::pair<uint32_t, steady::time_point>> key_downs;
    bool closed = false;
};

bool recv_exact(int fd, std::string& into, size_t count) {
    into.resize(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, into.data() + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

uint32_t be32_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// Splits the client's messages as they come and records what matters.
void receive_messages(int fd, Seen& seen) {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        const auto now = steady::now();
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        std::lock_guard lock(seen.mutex);
        for (;;) {
            if (buffer.empty()) break;
            size_t size = 0;
            switch (static_cast<uint8_t>(buffer[0])) {
                case 0: size = 20; break;  // SetPixelFormat
                case 2:                    // SetEncodings
                    size = buffer.size() >= 4
                               ? 4 + 4 * size_t{static_cast<uint8_t>(buffer[2]) * 256u + static_cast<uint8_t>(buffer[3])}
                               : 4;
                    break;
                case 3: size = 10; break;  // FramebufferUpdateRequest
                case 4: size = 8; break;   // KeyEvent
                case 5: size = 6; break;   // PointerEvent
                case 6: size = buffer.size() >= 8 ? 8 + be32_at(buffer, 4) : 8; break;  // ClientCutText
                default:
                    std::fprintf(stderr, "key_latency: unknown client message %d\n", buffer[0]);
                    seen.closed = true;
                    seen.changed.notify_all();
                    return;
            }
            if (buffer.size() < size) break;
            switch (buffer[0]) {
                case 2: seen.settings_done = true; break;
                case 3: ++seen.requests; break;
                case 4:
                    if (buffer[1] != 0) seen.key_downs.emplace_back(be32_at(buffer, 4), now);
                    break;
                default: break;
            }
            buffer.erase(0, size);
        }
        seen.changed.notify_all();
    }
    std::lock_guard lock(seen.mutex);
    seen.closed = true;
    seen.changed.notify_all();
}

// Frame `frame` of the ZRLE stream's picture: stripes of 16 values that move on a pixel a frame,
// so that every tile changes and each form below can hold it.
test_support::picture zrle_frame(int width, int height, int frame) {
    test_support::picture pixels{static_cast<uint16_t>(width), static_cast<uint16_t>(height), {}};
    pixels.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.pixels[size_t(y) * size_t(width) + size_t(x)] = static_cast<char>(16 + (x / 6 + y / 16 + frame) % 16);
        }
    }
    return pixels;
}

test_support::zrle_tile_form zrle_form_of(size_t tile) {
    using form = test_support::zrle_tile_form;
    constexpr form forms[] = {form::palette_runs, form::packed_palette, form::plain_runs};
    return forms[tile % 3];
}

pid_t start_viewer(const std::string& path, bool zrle, int& stdin_write) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--headless"),
                    zrle ? const_cast<char*>("--encodings") : nullptr, const_cast<char*>("zrle"), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[0]);
    stdin_write = pipe_fds[1];
    return pid;
}

bool type(int fd, const std::string& text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    bench::LoopbackListener listener;
    int keys_fd = -1;
    const pid_t viewer = start_viewer(options.tavrel, options.zrle, keys_fd);
    if (viewer < 0 || listener.port() == 0) {
        std::fprintf(stderr, "key_latency: cannot start %s\n", options.tavrel.c_str());
        return 1;
    }
    int status = 1;
    Seen seen;
    std::thread receiver;
    std::thread sender;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> updates{0};
    const int fd = [&] {
        type(keys_fd, "127.0.0.1\n" + std::to_string(listener.port()) + "\n");
        return listener.accept_one();
    }();
    std::string reply;
    const auto width = static_cast<uint16_t>(options.width);
    const auto height = static_cast<uint16_t>(options.height);
    // Before the session: the sending thread uses them until it is joined at the end.
    // Every request is answered with a full-screen update in the stream case; in the idle case
    // only the first, the screen then stays as it is.
    const std::string update = test_support::framebuffer_update(
        {{0, 0, width, height, std::string(size_t{width} * height, '\x2a')}});
    test_support::zrle_encoder zrle;
    constexpr int32_t encoding_zrle = 16;
    const auto next_zrle_update = [&](int frame) {
        const std::string data = zrle.data(zrle_frame(width, height, frame), zrle_form_of);
        std::string header = test_support::raw_rectangle_header(0, 0, width, height);
        for (int i = 0; i < 4; ++i) header[8 + size_t(i)] = static_cast<char>(encoding_zrle >> (24 - 8 * i));
        return test_support::framebuffer_update_header(1) + header + data;
    };
    if (fd >= 0 && bench::send_all(fd, test_support::rfb_greeting()) && recv_exact(fd, reply, 12) &&
        bench::send_all(fd, test_support::security_type(1)) && recv_exact(fd, reply, 1) &&
        bench::send_all(fd, test_support::server_init(width, height, 8, "key_latency"))) {
        receiver = std::thread(receive_messages, fd, std::ref(seen));
        sender = std::thread([&] {
            uint64_t answered = 0;
            while (!stop) {
                {
                    std::unique_lock lock(seen.mutex);
                    seen.changed.wait_for(lock, std::chrono::milliseconds(50),
                                          [&] { return seen.requests > answered || seen.closed; });
                    if (seen.closed) return;
                    if (seen.requests == answered) continue;
                    // The first full and the incremental request sent at once get one update.
                    answered = seen.requests;
                }
                if (!options.stream && updates > 0) continue;
                if (!bench::send_all(fd, options.zrle ? next_zrle_update(static_cast<int>(updates)) : update)) return;
                ++updates;
            }
        });

        bool ready = false;
        {
            std::unique_lock lock(seen.mutex);
            ready = seen.changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.settings_done; });
        }
        if (ready) {
            const int mode_key = options.width >= 640 ? '2' : '1';
            type(keys_fd, std::string(1, static_cast<char>(mode_key)));
            std::unique_lock lock(seen.mutex);
            ready = seen.changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.requests >= 3; });
        }
        std::vector<double> latencies_us;
        std::mt19937 random(11);
        // Idle: keys far enough apart for the viewer to settle into its idle waits between them.
        std::uniform_int_distribution<int> gap_ms = options.stream ? std::uniform_int_distribution<int>(2, 6)
                                                                   : std::uniform_int_distribution<int>(25, 45);
        for (int i = 0; ready && i < options.keys; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(random)));
            const char letter = static_cast<char>('a' + i % 26);
            size_t before = 0;
            {
                std::lock_guard lock(seen.mutex);
                before = seen.key_downs.size();
            }
            const auto pressed = steady::now();
            if (!type(keys_fd, std::string(1, letter))) break;
            std::unique_lock lock(seen.mutex);
            if (!seen.changed.wait_for(lock, std::chrono::seconds(5),
                                       [&] { return seen.key_downs.size() > before || seen.closed; }) ||
                seen.closed) {
                std::fprintf(stderr, "key_latency: key %d never arrived\n", i);
                break;
            }
            const auto& [keysym, arrived] = seen.key_downs[before];
            if (keysym != static_cast<uint32_t>(letter)) {
                std::fprintf(stderr, "key_latency: keysym 0x%x for '%c'\n", keysym, letter);
                break;
            }
            latencies_us.push_back(std::chrono::duration<double, std::micro>(arrived - pressed).count());
        }
        if (static_cast<int>(latencies_us.size()) == options.keys) {
            std::printf("key_latency %s %dx%d keys=%d median_us=%.0f p99_us=%.0f max_us=%.0f updates=%llu\n",
                        options.zrle ? "zrle" : options.stream ? "stream" : "idle", options.width, options.height, options.keys,
                        percentile(latencies_us, 0.5), percentile(latencies_us, 0.99),
                        percentile(latencies_us, 1.0), static_cast<unsigned long long>(updates.load()));
            status = 0;
        } else {
            std::fprintf(stderr, "key_latency: the session did not run through (%zu keys)\n", latencies_us.size());
        }
    } else {
        std::fprintf(stderr, "key_latency: the RFB opening failed\n");
    }

    // The end of its input ends the headless viewer; it closes the connection.
    ::close(keys_fd);
    stop = true;
    int exit_status = 0;
    for (int i = 0; i < 100 && ::waitpid(viewer, &exit_status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::waitpid(viewer, &exit_status, WNOHANG) == 0) {
        ::kill(viewer, SIGKILL);
        ::waitpid(viewer, &exit_status, 0);
    }
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (receiver.joinable()) receiver.join();
    if (sender.joinable()) sender.join();
    if (fd >= 0) ::close(fd);
    return status;
}
