// The fastest viewer there can be, to show how many updates a server can send: it speaks RFB 3.3,
// asks for 8-bit colour-mapped Raw pixels as Tavrel does, and asks for the next update the moment
// the last one has been read, drawing nothing. Its rate is the server's ceiling for every viewer
// that asks the same way. IN_FLIGHT requests are sent at the start (a full one, then incremental
// ones): 1 as most viewers do, 2 as Tavrel does (a full and an incremental request), which lets a
// server that keeps a request pending prepare the next update while the last one is still read.
// ENCODING zrle asks for ZRLE in place of Raw: its data is skipped by its stated length, never
// inflated, so the rate is what the server reaches encoding ZRLE.
//
//   null_viewer PORT SECONDS [IN_FLIGHT [raw|zrle]]
//
// One line: "null_viewer WxH in_flight=N encoding=E updates_per_s=.. cpu_s_per_1000=..". Exit
// status 1 on a failure.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/rfb_messages.h"

namespace {

int fd = -1;

bool read_exact(std::string& into, size_t count) {
    into.resize(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, into.data() + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool send_all(const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

unsigned be16_at(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) * 256u + static_cast<uint8_t>(bytes[at + 1]);
}

uint32_t be32_at(const std::string& bytes, size_t at) { return uint32_t{be16_at(bytes, at)} << 16 | be16_at(bytes, at + 2); }

constexpr uint32_t encoding_raw = 0;
constexpr uint32_t encoding_zrle = 16;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Reads server messages up to and including the next FramebufferUpdate.
bool read_update() {
    std::string bytes;
    for (;;) {
        if (!read_exact(bytes, 1)) return false;
        switch (bytes[0]) {
            case 0: {
                if (!read_exact(bytes, 3)) return false;
                const unsigned rectangles = be16_at(bytes, 1);
                for (unsigned r = 0; r < rectangles; ++r) {
                    if (!read_exact(bytes, 12)) return false;
                    const uint32_t encoding = be32_at(bytes, 8);
                    size_t length = size_t{be16_at(bytes, 4)} * be16_at(bytes, 6);
                    if (encoding == encoding_zrle) {
                        if (!read_exact(bytes, 4)) return false;
                        length = be32_at(bytes, 0);
                    } else if (encoding != encoding_raw) {
                        return false;
                    }
                    if (!read_exact(bytes, length)) return false;
                }
                return true;
            }
            case 1:
                if (!read_exact(bytes, 5) || !read_exact(bytes, size_t{be16_at(bytes, 3)} * 6)) return false;
                break;
            case 2:
                break;
            case 3: {
                if (!read_exact(bytes, 7)) return false;
                const size_t length = size_t{be16_at(bytes, 3)} << 16 | be16_at(bytes, 5);
                if (length > (1u << 20) || !read_exact(bytes, length)) return false;
                break;
            }
            default:
                return false;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string encoding_name = argc == 5 ? argv[4] : "raw";
    if (argc < 3 || argc > 5 || (encoding_name != "raw" && encoding_name != "zrle")) {
        std::fprintf(stderr, "usage: null_viewer PORT SECONDS [IN_FLIGHT [raw|zrle]]\n");
        return 2;
    }
    const uint32_t encoding = encoding_name == "zrle" ? encoding_zrle : encoding_raw;
    const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
    const double seconds = std::atof(argv[2]);
    const int in_flight = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 1;
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string bytes;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !read_exact(bytes, 12) || !send_all(test_support::rfb_greeting()) || !read_exact(bytes, 4) ||
        !send_all("\x01") || !read_exact(bytes, 24)) {
        std::fprintf(stderr, "null_viewer: no RFB opening on port %u\n", port);
        return 1;
    }
    const unsigned width = be16_at(bytes, 0);
    const unsigned height = be16_at(bytes, 2);
    const size_t name_length = size_t{be16_at(bytes, 20)} << 16 | be16_at(bytes, 22);
    const std::string set_pixel_format(
        "\x00\x00\x00\x00\x08\x08\x00\x00\x00\xff\x00\xff\x00\xff\x00\x00\x00\x00\x00\x00", 20);
    const std::string set_encodings = std::string("\x02\x00\x00\x01\x00\x00\x00", 7) + static_cast<char>(encoding);
    const auto w = static_cast<uint16_t>(width);
    const auto h = static_cast<uint16_t>(height);
    const std::string next = test_support::update_request_message(true, 0, 0, w, h);
    std::string opening = set_pixel_format + set_encodings + test_support::update_request_message(false, 0, 0, w, h);
    for (int i = 1; i < in_flight; ++i) opening += next;
    if (!read_exact(bytes, name_length) || !send_all(opening) || !read_update()) {
        std::fprintf(stderr, "null_viewer: no first update\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    unsigned long updates = 0;
    for (;;) {
        if (!send_all(next) || !read_update()) return 1;
        ++updates;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed.count() >= seconds) {
            std::printf("null_viewer %ux%u in_flight=%d encoding=%s updates_per_s=%.0f cpu_s_per_1000=%.3f\n", width, height,
                        in_flight, encoding_name.c_str(),
                        static_cast<double>(updates) / elapsed.count(),
                        (cpu_seconds() - cpu_start) / static_cast<double>(updates) * 1000);
            break;
        }
    }
    ::close(fd);
    return 0;
}
