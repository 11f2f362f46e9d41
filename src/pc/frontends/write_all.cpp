#include "pc/frontends/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pc {

namespace {

constexpr int full_wait_ms = 1000;

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n > 0) {
            data += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The descriptor is non-blocking (it may share its open file with a non-blocking
            // standard input): wait until the reader takes more.
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, full_wait_ms) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace pc
