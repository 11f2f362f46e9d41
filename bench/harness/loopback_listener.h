#pragma once
// The server end of a loopback connection for in-process benchmarks: a listener on 127.0.0.1 at a
// port the kernel picks, and plain blocking helpers for the accepted socket.

#include <cstdint>
#include <string_view>

namespace bench {

class LoopbackListener {
public:
    // Listens at once; port() is 0 when no socket could be opened.
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t port() const { return port_; }
    // The next connection (blocking, with a send buffer large enough for a whole update), or -1
    // after a few seconds without one. The caller closes it.
    int accept_one();

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Writes every byte (blocking); false when the connection failed.
bool send_all(int fd, std::string_view bytes);
// Reads and drops whatever has arrived, without waiting.
void drain(int fd);

}  // namespace bench
