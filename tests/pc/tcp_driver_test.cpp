// The TCP driver against real sockets on 127.0.0.1, driven through its interrupt with register
// blocks as the client drives it. The peers are plain blocking sockets in the test.

#include "pc/drivers/tcp_driver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/machine_binding.h"
#include "transport/transport.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// What the client's side expects of the driver is what the driver answers.
static_assert(pc::tcp_fn_info == transport::fn_info && pc::tcp_fn_poll == transport::fn_poll &&
              pc::tcp_fn_open == transport::fn_open && pc::tcp_fn_close == transport::fn_close &&
              pc::tcp_fn_read == transport::fn_read && pc::tcp_fn_write == transport::fn_write &&
              pc::tcp_fn_state == transport::fn_state);
static_assert(uint8_t(pc::TcpError::bad_call) == transport::err_badcall &&
              uint8_t(pc::TcpError::critical) == transport::err_critical &&
              uint8_t(pc::TcpError::no_handles) == transport::err_nohandles &&
              uint8_t(pc::TcpError::bad_handle) == transport::err_badhandle &&
              uint8_t(pc::TcpError::timeout) == transport::err_timeout &&
              uint8_t(pc::TcpError::bad_session) == transport::err_badsession);
static_assert(pc::tcp_fn_open_by_name == transport::fn_open_by_name &&
              pc::tcp_fn_peer_address == transport::fn_peer_address &&
              pc::tcp_longest_name == transport::longest_host_name);
static_assert(uint16_t(pc::TcpOpenCause::none) == transport::cause_none &&
              uint16_t(pc::TcpOpenCause::refused) == transport::cause_refused &&
              uint16_t(pc::TcpOpenCause::host_unreachable) == transport::cause_host_unreachable &&
              uint16_t(pc::TcpOpenCause::no_route) == transport::cause_no_route &&
              uint16_t(pc::TcpOpenCause::name_not_found) == transport::cause_name_not_found &&
              uint16_t(pc::TcpOpenCause::timed_out) == transport::cause_no_answer &&
              uint16_t(pc::TcpOpenCause::other) == transport::cause_other);
static_assert(int(pc::TcpState::connected) == transport::state_connected &&
              int(pc::TcpState::peer_closed) == transport::state_peer_closed &&
              int(pc::TcpState::gone) == transport::state_gone);

constexpr uint8_t err_none = 0;
constexpr uint8_t err_critical = uint8_t(pc::TcpError::critical);
constexpr uint8_t err_timeout = uint8_t(pc::TcpError::timeout);
constexpr uint8_t err_nohandles = uint8_t(pc::TcpError::no_handles);
constexpr uint8_t err_badhandle = uint8_t(pc::TcpError::bad_handle);
constexpr uint8_t err_badcall = uint8_t(pc::TcpError::bad_call);
constexpr int16_t five_seconds = 91;  // ticks
constexpr uint16_t cause_none = uint16_t(pc::TcpOpenCause::none);
constexpr uint16_t cause_refused = uint16_t(pc::TcpOpenCause::refused);
constexpr uint16_t cause_name_not_found = uint16_t(pc::TcpOpenCause::name_not_found);
constexpr uint16_t cause_timed_out = uint16_t(pc::TcpOpenCause::timed_out);
constexpr uint16_t cause_other = uint16_t(pc::TcpOpenCause::other);

uint8_t dl(const register_block& r) { return static_cast<uint8_t>(r.dx & 0xFF); }
uint8_t dh(const register_block& r) { return static_cast<uint8_t>(r.dx >> 8); }

// Waits (bounded, so a broken driver fails instead of hanging) until `done` holds.
bool eventually(const std::function<bool()>& done) {
    const auto give_up = steady::now() + 5s;
    while (!done()) {
        if (steady::now() > give_up) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A socket the test owns.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    int fd() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void send_all(const std::string& bytes) const {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Up to `count` bytes, waiting at most a few seconds for them; fewer when the stream ends.
    std::string receive(size_t count) const {
        std::string got;
        const auto give_up = steady::now() + 5s;
        while (got.size() < count && steady::now() < give_up) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    // Whether the stream has ended (the other side closed), waiting a few seconds for it.
    bool sees_end_of_stream() const {
        const auto give_up = steady::now() + 5s;
        while (steady::now() < give_up) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            char byte;
            return ::recv(fd_, &byte, 1, 0) == 0;
        }
        return false;
    }
    // Sends our end of stream and waits until the other side's system has taken it in (our
    // side reaches FIN_WAIT2 once the FIN is acknowledged), so the driver can see it at once.
    void finish_sending() const {
        ASSERT_EQ(::shutdown(fd_, SHUT_WR), 0);
        ASSERT_TRUE(eventually([&] {
            tcp_info info{};
            socklen_t size = sizeof info;
            return ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                   info.tcpi_state == TCP_FIN_WAIT2;
        }));
    }
    // Closes with a reset instead of an orderly end of stream.
    void reset_connection() {
        const linger abort_on_close{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        reset();
    }

private:
    int fd_;
};

// Whether this machine has the IPv6 loopback address (a socket can be bound to ::1).
bool has_ipv6_loopback() {
    Socket probe(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_loopback;
    return probe.fd() >= 0 && ::bind(probe.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

// A socket bound to a free port on 127.0.0.1 (or ::1): listening, or (listen = false) only
// holding the port so that a connection to it is refused.
class Listener {
public:
    explicit Listener(bool listen = true, int backlog = 16, bool ipv6 = false)
        : socket_(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_storage local{};
        socklen_t size = 0;
        if (ipv6) {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(local);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            size = sizeof v6;
        } else {
            auto& v4 = reinterpret_cast<sockaddr_in&>(local);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof v4;
        }
        EXPECT_EQ(::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&local), size), 0);
        ::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                           : reinterpret_cast<sockaddr_in&>(local).sin_port);
        if (listen) {
            EXPECT_EQ(::listen(socket_.fd(), backlog), 0);
        }
    }
    static Listener on_ipv6() { return Listener(true, 16, true); }
    uint16_t port() const { return port_; }
    int fd() const { return socket_.fd(); }
    // The next connection made to it (the driver's open has already completed in the backlog).
    Socket accept() const {
        pollfd entry{socket_.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&entry, 1, 5000), 1) << "nothing connected";
        return Socket(::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    Socket socket_;
    uint16_t port_ = 0;
};

// A plain client connection of the test's own, made without waiting for it to complete.
Socket connect_without_waiting(uint16_t port) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s.fd(), reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    return s;
}

class TcpDriverTest : public ::testing::Test {
protected:
    TcpDriverTest() {
        driver.install();
        read_area = machine.allocate(4096);
        write_area = machine.allocate(4096);
        name_area = machine.allocate(512);
    }

    register_block call(const register_block& in) {
        register_block out{};
        machine.call_interrupt(pc::tcp_driver_vector, in, out);
        return out;
    }

    // The open call on a.b.c.d:port.
    register_block open(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port,
                        int16_t ticks = five_seconds) {
        register_block in{};
        in.ax = pc::tcp_fn_open;
        in.cx = port;
        in.dx = static_cast<uint16_t>(ticks);
        in.di = static_cast<uint16_t>(a | b << 8);
        in.si = static_cast<uint16_t>(c | d << 8);
        return call(in);
    }
    // The open-by-name call on the name, written with its 0 byte to the name area.
    register_block open_by_name(const std::string& name, uint16_t port, int16_t ticks = five_seconds) {
        std::memcpy(machine.memory_at(pc::Machine::program_segment, name_area, name.size() + 1),
                    name.c_str(), name.size() + 1);
        register_block in{};
        in.ax = pc::tcp_fn_open_by_name;
        in.cx = port;
        in.dx = static_cast<uint16_t>(ticks);
        in.es = own_data_segment;
        in.di = name_area;
        return call(in);
    }
    // The peer-address call into the read area, CX bytes of room.
    register_block peer_address_call(uint16_t handle, uint16_t room = 256) {
        register_block in{};
        in.ax = pc::tcp_fn_peer_address;
        in.bx = handle;
        in.cx = room;
        in.es = own_data_segment;
        in.di = read_area;
        return call(in);
    }
    std::string peer_address(uint16_t handle) {
        const register_block out = peer_address_call(handle);
        EXPECT_EQ(dl(out), err_none);
        const std::string text = area_bytes(out.ax + 1u);
        EXPECT_EQ(text.back(), '\0') << "the text ends in a 0 byte";
        return text.substr(0, out.ax);
    }
    // An open to 127.0.0.1 that must succeed.
    uint16_t connect(uint16_t port) {
        const register_block out = open(127, 0, 0, 1, port);
        EXPECT_EQ(dl(out), err_none);
        EXPECT_NE(out.bx, 0);
        return out.bx;
    }

    uint8_t close(uint16_t handle) {
        register_block in{};
        in.ax = pc::tcp_fn_close;
        in.bx = handle;
        return dl(call(in));
    }

    // One read call into the read area; the bytes the call reported.
    register_block read_call(uint16_t handle, uint16_t max = 4096) {
        register_block in{};
        in.ax = pc::tcp_fn_read;
        in.bx = handle;
        in.cx = max;
        in.dx = five_seconds;
        in.es = own_data_segment;
        in.di = read_area;
        return call(in);
    }
    std::string area_bytes(size_t count) const {
        const uint8_t* at = machine.memory_at(pc::Machine::program_segment, read_area, count);
        return std::string(reinterpret_cast<const char*>(at), count);
    }
    // Reads until `count` bytes have come (each read at most `max`), or a few seconds pass.
    std::string read_until(uint16_t handle, size_t count, uint16_t max = 4096) {
        std::string got;
        eventually([&] {
            const register_block out = read_call(handle, max);
            EXPECT_LE(out.ax, max);
            got += area_bytes(out.ax);
            return got.size() >= count;
        });
        return got;
    }

    uint8_t write(uint16_t handle, const std::string& bytes, int16_t ticks = five_seconds) {
        std::memcpy(machine.memory_at(pc::Machine::program_segment, write_area, bytes.size()),
                    bytes.data(), bytes.size());
        register_block in{};
        in.ax = pc::tcp_fn_write;
        in.bx = handle;
        in.cx = static_cast<uint16_t>(bytes.size());
        in.dx = static_cast<uint16_t>(ticks);
        in.es = own_data_segment;
        in.di = write_area;
        return dl(call(in));
    }

    register_block state_call(uint16_t handle) {
        register_block in{};
        in.ax = pc::tcp_fn_state;
        in.bx = handle;
        return call(in);
    }
    int state(uint16_t handle) { return dh(state_call(handle)); }

    pc::Machine machine;
    pc::TcpDriver driver{machine};
    uint16_t read_area = 0;
    uint16_t write_area = 0;
    uint16_t name_area = 0;
};

TEST_F(TcpDriverTest, InfoPollAndUnknownFunctions) {
    register_block in{0x00FF, 1, 2, 0x3333, 5, 6, 7, 8, 9, 10};
    register_block out = call(in);
    EXPECT_EQ(out.ax, 0) << "present";
    EXPECT_EQ(dl(out), err_none);

    in.ax = pc::tcp_fn_poll;
    EXPECT_EQ(dl(call(in)), err_none);

    // The whole word decides: a known function with another sub-function is unknown too.
    for (const int word : {0x0000, 0x0100, 0x1001, 0x1003, 0x1200, 0x1202, 0x1300, 0x1401, 0x1501, 0xFFFF}) {
        SCOPED_TRACE(word);
        in.ax = static_cast<uint16_t>(word);
        out = call(in);
        register_block expected = in;
        expected.dx = static_cast<uint16_t>((in.dx & 0xFF00) | err_badcall);
        EXPECT_EQ(out, expected);
    }
}

TEST_F(TcpDriverTest, ConnectsAndExchangesBytesBothWays) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    Socket peer = listener.accept();
    EXPECT_EQ(state(handle), 4);
    EXPECT_EQ(dl(state_call(handle)), err_none);

    // Bytes including 0 and 255 go out as they are.
    const std::string hello("RFB 003.003\n\0\xFF", 14);
    EXPECT_EQ(write(handle, hello), err_none);
    EXPECT_EQ(peer.receive(hello.size()), hello);

    // The read fills the area from its start and reports the count; what follows is untouched.
    std::memset(machine.memory_at(pc::Machine::program_segment, read_area, 4096), 0xAA, 4096);
    const std::string answer("\x00\x01\x02server", 9);
    peer.send_all(answer);
    EXPECT_EQ(read_until(handle, answer.size()), answer);
    EXPECT_EQ(area_bytes(answer.size() + 1).back(), '\xAA');

    // An empty read is a count of 0 and no error.
    const register_block empty = read_call(handle);
    EXPECT_EQ(empty.ax, 0);
    EXPECT_EQ(dl(empty), err_none);

    EXPECT_EQ(close(handle), err_none);
    EXPECT_TRUE(peer.sees_end_of_stream());
    EXPECT_EQ(driver.open_connections(), 0u);
}

TEST_F(TcpDriverTest, ReadSmallerThanWhatIsWaitingLeavesTheRest) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    Socket peer = listener.accept();
    std::memset(machine.memory_at(pc::Machine::program_segment, read_area, 4096), 0xAA, 4096);
    peer.send_all("0123456789");
    EXPECT_EQ(read_until(handle, 4, 4), "0123");
    EXPECT_EQ(area_bytes(5).back(), '\xAA') << "a read of 4 wrote a fifth byte";
    EXPECT_EQ(read_until(handle, 6, 100), "456789");
}

TEST_F(TcpDriverTest, PeerClosedStaysConnectedUntilEveryByteIsRead) {
    // The end of stream is found by the state call's look, or by a read that finds it first.
    for (const bool read_past_the_end : {false, true}) {
        SCOPED_TRACE(read_past_the_end ? "read finds the end" : "state finds the end");
        Listener listener;
        const uint16_t handle = connect(listener.port());
        Socket peer = listener.accept();
        EXPECT_EQ(machine.watched_fd_count(), 1u) << "an open connection wakes the idle wait";
        peer.send_all("last words");
        peer.finish_sending();

        EXPECT_EQ(state(handle), 4) << "bytes are still waiting";
        EXPECT_EQ(read_until(handle, 4, 4), "last");
        EXPECT_EQ(state(handle), 4) << "bytes are still waiting";
        EXPECT_EQ(read_until(handle, 6), " words");
        if (read_past_the_end) {
            const register_block out = read_call(handle);
            EXPECT_EQ(out.ax, 0);
            EXPECT_EQ(dl(out), err_none);
        }
        EXPECT_EQ(state(handle), 7);
        // A socket at its end is always readable: still watched, it would turn every idle wait
        // into a spin.
        EXPECT_EQ(machine.watched_fd_count(), 0u);
        EXPECT_EQ(read_call(handle).ax, 0);
        EXPECT_EQ(state(handle), 7) << "the state stays";
        // Our side can still send to a peer that only closed its sending side.
        EXPECT_EQ(write(handle, "bye"), err_none);
        EXPECT_EQ(peer.receive(3), "bye");
        EXPECT_EQ(close(handle), err_none);
    }
}

// Far more than one receive from the host takes, read in pieces of every size, then the close:
// every byte comes once and in order, and the state stays 4 until the last one has been read.
TEST_F(TcpDriverTest, ALongStreamComesWholeAndInOrderBeforeTheClose) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    Socket peer = listener.accept();
    std::string sent(200'000, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + i / 256);
    std::thread sender([&] {
        peer.send_all(sent);
        peer.finish_sending();
    });

    std::string got;
    const uint16_t sizes[] = {4096, 1, 7000, 65535, 3};
    for (size_t n = 0; got.size() < sent.size(); ++n) {
        const uint16_t size = sizes[n % std::size(sizes)];
        const std::string piece = read_until(handle, 1, size);
        if (piece.empty()) break;
        got += piece;
        if (got.size() < sent.size()) {
            ASSERT_EQ(state(handle), 4) << "after " << got.size() << " bytes";
        }
    }
    sender.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost, repeated or out of order";
    EXPECT_TRUE(eventually([&] { return state(handle) == 7; }));
}

TEST_F(TcpDriverTest, ResetByThePeerIsStateZero) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    listener.accept().reset_connection();

    EXPECT_TRUE(eventually([&] { return state(handle) == 0; }));
    EXPECT_EQ(state(handle), 0) << "the state stays";
    EXPECT_EQ(machine.watched_fd_count(), 0u) << "a reset socket is no longer watched";
    const register_block out = read_call(handle);
    EXPECT_EQ(out.ax, 0);
    EXPECT_EQ(dl(out), err_critical);
    EXPECT_EQ(write(handle, "x"), err_critical);
    // The handle stays the program's until it closes it.
    EXPECT_EQ(close(handle), err_none);
    EXPECT_EQ(driver.open_connections(), 0u);
}

TEST_F(TcpDriverTest, WriteToAClosedPeerFailsWithoutABrokenPipeSignal) {
    // The default action of SIGPIPE ends the process: a send without MSG_NOSIGNAL would end this
    // test program.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    Listener listener;
    const uint16_t handle = connect(listener.port());
    listener.accept().reset();
    ASSERT_TRUE(eventually([&] { return state(handle) == 7; }));

    // The first bytes may still be taken by the system; the peer's reset makes a later write fail.
    uint8_t error = err_none;
    EXPECT_TRUE(eventually([&] { return (error = write(handle, "ping")) != err_none; }));
    EXPECT_EQ(error, err_critical);
    EXPECT_EQ(state(handle), 0);
    EXPECT_EQ(close(handle), err_none);
    std::signal(SIGPIPE, previous);
}

TEST_F(TcpDriverTest, WriteSendsEveryByteWhileThePeerIsSlowToRead) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    Socket peer = listener.accept();
    // Far more than the socket buffers hold, so the writes must wait for room.
    constexpr size_t chunk_size = 4096;
    constexpr size_t chunks = 2048;  // 8 MiB
    std::string expected(chunk_size * chunks, '\0');
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i / 4093);
    std::string received;
    std::thread reader([&] {
        std::this_thread::sleep_for(200ms);
        received = peer.receive(expected.size());
    });
    for (size_t i = 0; i < chunks; ++i) {
        const uint8_t error = write(handle, expected.substr(i * chunk_size, chunk_size));
        if (error != err_none) {
            ADD_FAILURE() << "chunk " << i << ": error " << int(error);
            break;
        }
    }
    reader.join();
    ASSERT_EQ(received.size(), expected.size());
    const auto [at, _] = std::mismatch(received.begin(), received.end(), expected.begin());
    EXPECT_EQ(at, received.end()) << "first wrong byte at " << (at - received.begin());
}

TEST_F(TcpDriverTest, WriteToAPeerThatNeverReadsTimesOut) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    Socket peer = listener.accept();
    const std::string chunk(4096, 'x');
    uint8_t error = err_none;
    // Bounded: the buffers of one loopback connection hold some megabytes at most.
    for (int i = 0; i < 100000 && error == err_none; ++i) error = write(handle, chunk, 1);
    EXPECT_EQ(error, err_timeout);
    EXPECT_EQ(state(handle), 4) << "a slow peer is still connected";
}

TEST_F(TcpDriverTest, FailedOpensLeaveNoConnection) {
    Listener refusing(false);
    Listener live;
    // A listener whose queue is full drops new connection attempts, so they time out.
    Listener full(true, 0);
    Socket filler = connect_without_waiting(full.port());
    ASSERT_TRUE(eventually([&] {
        pollfd entry{filler.fd(), POLLOUT, 0};
        return ::poll(&entry, 1, 0) == 1;
    }));

    struct Case {
        const char* what;
        std::array<uint8_t, 4> address;
        uint16_t port;
        int16_t ticks;
        uint8_t error;
        uint16_t cause;
    };
    const Case cases[] = {
        {"refused", {127, 0, 0, 1}, refusing.port(), five_seconds, err_critical, cause_refused},
        // The host would take 0.0.0.0 for itself; no driver connects there.
        {"address 0.0.0.0", {0, 0, 0, 0}, live.port(), five_seconds, err_critical, cause_other},
        {"port 0", {127, 0, 0, 1}, 0, five_seconds, err_critical, cause_other},
        {"no answer in 2 ticks", {127, 0, 0, 1}, full.port(), 2, err_timeout, cause_timed_out},
        {"no answer, no waiting", {127, 0, 0, 1}, full.port(), 0, err_timeout, cause_timed_out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const register_block out =
            open(c.address[0], c.address[1], c.address[2], c.address[3], c.port, c.ticks);
        EXPECT_EQ(dl(out), c.error);
        EXPECT_EQ(out.ax, c.cause);
        EXPECT_EQ(out.bx, 0);
        EXPECT_EQ(driver.open_connections(), 0u);
    }
    // The cause is 0 once an open succeeds.
    const register_block opened = open(127, 0, 0, 1, live.port());
    EXPECT_NE(opened.bx, 0);
    EXPECT_EQ(opened.ax, cause_none);
    // A handle of 0 is no connection.
    EXPECT_EQ(dl(state_call(0)), err_badhandle);
}

// A resolver of the test's own: answers from a table and notes every name it was asked, so no
// name reaches the host's resolver. It keeps its record in shared memory, as it runs on a thread
// of the driver's.
struct TableResolver {
    struct Record {
        std::mutex mutex;
        std::vector<std::string> asked;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();

    pc::TcpResolver resolver(std::vector<std::pair<std::string, pc::TcpResolution>> table) const {
        return [record = record, table = std::move(table)](const std::string& name) {
            {
                const std::lock_guard lock(record->mutex);
                record->asked.push_back(name);
            }
            for (const auto& [known, answer] : table) {
                if (known == name) return answer;
            }
            return pc::TcpResolution{{}, pc::TcpOpenCause::name_not_found};
        };
    }
    std::vector<std::string> asked() const {
        const std::lock_guard lock(record->mutex);
        return record->asked;
    }
};

// What open by name reads as an address and what it hands to the resolver, the order it tries the
// resolver's addresses in, and the cause of each failure, in AX, with the error in DL.
TEST_F(TcpDriverTest, OpenByNameTakesAddressesAsTheyAreAndResolvesTheRest) {
    Listener live;
    TableResolver names;
    // Nothing listens on 127.0.0.2 at the live port (all of 127/8 is this machine): refused.
    driver.set_resolver(names.resolver({
        {"desk.example", {{"127.0.0.2", "127.0.0.1"}, pc::TcpOpenCause::none}},
        {"refusing.example", {{"127.0.0.2"}, pc::TcpOpenCause::none}},
        {"broken.example", {{"no address"}, pc::TcpOpenCause::none}},
        {"failing.example", {{}, pc::TcpOpenCause::other}},
    }));
    struct Case {
        std::string name;
        uint16_t port;
        uint8_t error;
        uint16_t cause;
        bool resolved;  // whether the resolver was asked
    };
    const Case cases[] = {
        {"127.0.0.1", live.port(), err_none, cause_none, false},
        {"127.000.000.001", live.port(), err_none, cause_none, false},  // decimal, zeros and all
        {"desk.example", live.port(), err_none, cause_none, true},      // the second address
        {"refusing.example", live.port(), err_critical, cause_refused, true},
        {"nowhere.example", live.port(), err_critical, cause_name_not_found, true},
        {"broken.example", live.port(), err_critical, cause_other, true},
        {"failing.example", live.port(), err_critical, cause_other, true},
        // Digits and dots that are no dotted quad: mistyped addresses, never resolved.
        {"1.2.3", live.port(), err_critical, cause_name_not_found, false},
        {"127.1", live.port(), err_critical, cause_name_not_found, false},
        {"1.2.3.4.5", live.port(), err_critical, cause_name_not_found, false},
        {"256.0.0.1", live.port(), err_critical, cause_name_not_found, false},
        {"127.0.0.1.", live.port(), err_critical, cause_name_not_found, false},
        // The C library's other IPv4 forms are no dotted quads either.
        {"0x7f.0.0.1", live.port(), err_critical, cause_name_not_found, false},
        {"", live.port(), err_critical, cause_name_not_found, false},
        {"desk.example", 0, err_critical, cause_other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " port " + std::to_string(c.port));
        const size_t asked_before = names.asked().size();
        const register_block out = open_by_name(c.name, c.port);
        EXPECT_EQ(dl(out), c.error);
        EXPECT_EQ(out.ax, c.cause);
        EXPECT_EQ(names.asked().size(), asked_before + (c.resolved ? 1 : 0));
        if (c.error == err_none) {
            ASSERT_NE(out.bx, 0);
            EXPECT_EQ(peer_address(out.bx), "127.0.0.1");
            live.accept();
            EXPECT_EQ(close(out.bx), err_none);
        } else {
            EXPECT_EQ(out.bx, 0);
        }
        EXPECT_EQ(driver.open_connections(), 0u);
    }
}

TEST_F(TcpDriverTest, OpenByNameReachesIpv6Addresses) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
    Listener live = Listener::on_ipv6();
    TableResolver names;
    driver.set_resolver(names.resolver({{"six.example", {{"::1"}, pc::TcpOpenCause::none}}}));
    for (const std::string name : {"::1", "0:0:0:0:0:0:0:1", "six.example"}) {
        SCOPED_TRACE(name);
        const register_block out = open_by_name(name, live.port());
        EXPECT_EQ(dl(out), err_none);
        EXPECT_EQ(out.ax, cause_none);
        ASSERT_NE(out.bx, 0);
        EXPECT_EQ(peer_address(out.bx), "::1") << "written the one way getnameinfo writes it";
        Socket peer = live.accept();
        EXPECT_EQ(write(out.bx, "six"), err_none);
        EXPECT_EQ(peer.receive(3), "six");
        EXPECT_EQ(close(out.bx), err_none);
    }
    EXPECT_EQ(names.asked(), std::vector<std::string>{"six.example"}) << "numeric addresses are not resolved";

    Listener refusing(false, 16, true);
    const register_block out = open_by_name("::1", refusing.port());
    EXPECT_EQ(dl(out), err_critical);
    EXPECT_EQ(out.ax, cause_refused);
}

// The resolving counts against the open's timeout: a resolver that takes longer is given up on.
// Its thread finishes later on its own (it refers to nothing of the test's).
TEST_F(TcpDriverTest, OpenByNameGivesUpOnASlowResolverAtTheTimeout) {
    Listener live;
    driver.set_resolver([](const std::string&) {
        std::this_thread::sleep_for(2s);
        return pc::TcpResolution{{"127.0.0.1"}, pc::TcpOpenCause::none};
    });
    const register_block out = open_by_name("slow.example", live.port(), 2);
    EXPECT_EQ(dl(out), err_timeout);
    EXPECT_EQ(out.ax, cause_timed_out);
    EXPECT_EQ(out.bx, 0);
    EXPECT_EQ(driver.open_connections(), 0u);
}

// A name is read up to its 0 byte, which must come within 256 bytes.
TEST_F(TcpDriverTest, OpenByNameReadsTheNameUpToItsZeroByte) {
    Listener live;
    TableResolver names;
    const std::string longest(pc::tcp_longest_name, 'n');
    driver.set_resolver(names.resolver({{longest, {{"127.0.0.1"}, pc::TcpOpenCause::none}}}));
    const register_block found = open_by_name(longest, live.port());
    EXPECT_EQ(dl(found), err_none);
    EXPECT_EQ(found.ax, cause_none);
    EXPECT_EQ(close(found.bx), err_none);

    const register_block too_long = open_by_name(longest + "n", live.port());
    EXPECT_EQ(dl(too_long), err_critical);
    EXPECT_EQ(too_long.ax, cause_name_not_found);
    EXPECT_EQ(names.asked().size(), 1u) << "a name without its 0 byte in reach is not resolved";
}

// The host's own resolver, on names that never leave this machine: "localhost" from the hosts
// file, and a name with an empty label, which the resolver refuses before asking any server.
TEST_F(TcpDriverTest, TheHostResolverFindsLocalhostAndRefusesAnEmptyLabel) {
    const pc::TcpResolution local = pc::resolve_with_host("localhost");
    EXPECT_EQ(local.cause, pc::TcpOpenCause::none);
    const bool has_v4 = std::find(local.addresses.begin(), local.addresses.end(), "127.0.0.1") != local.addresses.end();
    const bool has_v6 = std::find(local.addresses.begin(), local.addresses.end(), "::1") != local.addresses.end();
    EXPECT_TRUE(has_v4 || has_v6) << "localhost is this machine";

    const pc::TcpResolution none = pc::resolve_with_host("no-such-host..invalid");
    EXPECT_TRUE(none.addresses.empty());
    EXPECT_EQ(none.cause, pc::TcpOpenCause::name_not_found);

    // Through the driver: localhost connects whichever of its addresses comes first (one that
    // nothing listens on is refused and the next is tried).
    Listener live;
    const register_block out = open_by_name("localhost", live.port());
    if (has_v4) {
        EXPECT_EQ(dl(out), err_none);
        EXPECT_EQ(peer_address(out.bx), "127.0.0.1");
    }
    const register_block not_found = open_by_name("no-such-host..invalid", live.port());
    EXPECT_EQ(dl(not_found), err_critical);
    EXPECT_EQ(not_found.ax, cause_name_not_found);
}

// The peer address goes into the buffer only whole, with its 0 byte.
TEST_F(TcpDriverTest, PeerAddressIsWrittenWholeOrNotAtAll) {
    Listener live;
    const uint16_t handle = connect(live.port());
    const std::string text = "127.0.0.1";
    struct Case {
        uint16_t room;
        uint8_t error;
        bool written;
    };
    for (const Case& c : {Case{256, err_none, true}, Case{10, err_none, true}, Case{9, err_critical, false},
                          Case{0, err_critical, false}}) {
        SCOPED_TRACE(c.room);
        std::memset(machine.memory_at(pc::Machine::program_segment, read_area, 16), 0xAA, 16);
        const register_block out = peer_address_call(handle, c.room);
        EXPECT_EQ(dl(out), c.error);
        EXPECT_EQ(out.ax, text.size()) << "the length, also when it does not fit";
        EXPECT_EQ(area_bytes(11), c.written ? text + std::string("\0\xAA", 2) : std::string(11, '\xAA'));
    }
    EXPECT_EQ(close(handle), err_none);
    const register_block closed = peer_address_call(handle);
    EXPECT_EQ(dl(closed), err_badhandle);
    EXPECT_EQ(closed.ax, 0);
}

TEST_F(TcpDriverTest, OpensBeyondTheLastHandleFail) {
    Listener listener(true, 64);
    std::vector<uint16_t> handles;
    for (size_t i = 0; i < pc::TcpDriver::max_connections; ++i) handles.push_back(connect(listener.port()));
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end()) << "handles differ";

    register_block out = open(127, 0, 0, 1, listener.port());
    EXPECT_EQ(dl(out), err_nohandles);
    EXPECT_EQ(out.ax, cause_other);
    EXPECT_EQ(out.bx, 0);
    EXPECT_EQ(driver.open_connections(), pc::TcpDriver::max_connections);
    out = open_by_name("localhost", listener.port());
    EXPECT_EQ(dl(out), err_nohandles) << "no handle, so nothing is resolved";
    EXPECT_EQ(out.bx, 0);

    EXPECT_EQ(close(handles[2]), err_none);
    out = open(127, 0, 0, 1, listener.port());
    EXPECT_EQ(dl(out), err_none);
    EXPECT_NE(out.bx, 0);
}

TEST_F(TcpDriverTest, UnknownHandlesAreBadHandles) {
    Listener listener;
    const uint16_t closed = connect(listener.port());
    EXPECT_EQ(close(closed), err_none);

    for (const uint16_t handle : {uint16_t{0}, closed, uint16_t{99}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(close(handle), err_badhandle);
        const register_block read = read_call(handle);
        EXPECT_EQ(read.ax, 0);
        EXPECT_EQ(dl(read), err_badhandle);
        EXPECT_EQ(write(handle, "data"), err_badhandle);
        const register_block st = state_call(handle);
        EXPECT_EQ(dh(st), 0);
        EXPECT_EQ(dl(st), err_badhandle);
    }
}

TEST_F(TcpDriverTest, TransfersAtTheTopOfMemoryAreCutToWhatFits) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    Socket peer = listener.accept();
    // FFFE:FFF0 leaves 32 bytes below the end of the address space. (A segment of FFFF would
    // stand for the program's own data segment.)
    constexpr uint16_t segment = 0xFFFE;
    constexpr uint16_t offset = 0xFFF0;
    constexpr size_t room = 32;

    peer.send_all(std::string(100, 'r'));
    register_block in{};
    in.ax = pc::tcp_fn_read;
    in.bx = handle;
    in.cx = 4096;
    in.es = segment;
    in.di = offset;
    size_t got = 0;
    EXPECT_TRUE(eventually([&] { return (got = call(in).ax) > 0; }));
    EXPECT_LE(got, room);
    EXPECT_EQ(*machine.memory_at(segment, offset, 1), 'r');

    std::memset(machine.memory_at(segment, offset, room), 'w', room);
    in.ax = pc::tcp_fn_write;
    in.dx = five_seconds;
    EXPECT_EQ(dl(call(in)), err_none);
    EXPECT_EQ(close(handle), err_none);
    EXPECT_EQ(peer.receive(4096), std::string(room, 'w'));
}

// The machine's idle sleep watches a connection from its open and from every read that finds it
// empty, until a read brings bytes: a program that sleeps after an empty read wakes when the
// server's next bytes come, and reads never wait themselves.
TEST_F(TcpDriverTest, AConnectionIsWatchedFromAnEmptyReadUntilBytesCome) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    Socket peer = listener.accept();
    EXPECT_EQ(machine.watched_fd_count(), 1u) << "the first bytes are awaited from the open";
    peer.send_all("data");
    ASSERT_TRUE(eventually([&] { return read_call(handle).ax > 0; }));
    EXPECT_EQ(machine.watched_fd_count(), 0u) << "watched while its bytes are being read";
    EXPECT_EQ(read_call(handle).ax, 0);
    EXPECT_EQ(machine.watched_fd_count(), 1u) << "an empty read left the next bytes unawaited";
    EXPECT_EQ(machine.idle_sleeps(), 0u) << "a read waited";
}

TEST(TcpDriverLifetime, DestructionClosesEveryConnectionAndEmptiesTheVector) {
    pc::Machine machine;
    Listener listener;
    std::vector<Socket> peers;
    {
        pc::TcpDriver driver(machine);
        driver.install(0x62);
        EXPECT_TRUE(machine.has_vector(0x62));
        for (int i = 0; i < 3; ++i) {
            const auto result = driver.open({127, 0, 0, 1}, listener.port(), five_seconds);
            ASSERT_EQ(result.error, pc::TcpError::none);
            peers.push_back(listener.accept());
        }
    }
    EXPECT_FALSE(machine.has_vector(0x62));
    for (const Socket& peer : peers) EXPECT_TRUE(peer.sees_end_of_stream());
}

// The client's transport calls and the driver agree: the address and port registers, the areas,
// the timed receive and the states, end to end over a real connection.
TEST(TcpDriverWithClient, TransportCallsReachAServerAndSeeItClose) {
    pc::Machine machine;
    pc::TcpDriver driver(machine);
    driver.install();
    platform::bind_machine(&machine);
    transport::driver = {};

    Listener listener;
    transport::set_driver_timeout(5);
    ASSERT_EQ(transport::drv_info(0), 1);
    const uint16_t handle = transport::tcp_open("127.0.0.1", static_cast<int16_t>(listener.port()));
    Socket server = listener.accept();
    ASSERT_GE(server.fd(), 0);
    EXPECT_EQ(transport::tcp_state(handle), 4);

    server.send_all("RFB 003.003\n");
    EXPECT_EQ(transport::receive_for(handle, 5, 12), "RFB 003.003\n");
    transport::tcp_write(handle, "RFB 003.003\n");
    EXPECT_EQ(server.receive(12), "RFB 003.003\n");
    transport::drv_poll();

    server.finish_sending();
    EXPECT_EQ(transport::tcp_state(handle), 7);
    transport::tcp_close(handle);
    EXPECT_TRUE(server.sees_end_of_stream());
    EXPECT_EQ(transport::tcp_state(handle), 0);
    platform::bind_machine(nullptr);
}

// Open by name, the peer address and the cause of a failed open, through the transport calls.
TEST(TcpDriverWithClient, TransportOpensByNameAndTellsWhyAnOpenFailed) {
    pc::Machine machine;
    pc::TcpDriver driver(machine);
    driver.install();
    platform::bind_machine(&machine);
    transport::driver = {};
    transport::set_driver_timeout(5);
    ASSERT_EQ(transport::drv_info(0), 1);

    Listener listener;
    const auto port = static_cast<int16_t>(listener.port());
    const uint16_t handle = transport::tcp_open_by_name("localhost", port);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(transport::driver.open_cause, transport::cause_none);
    EXPECT_EQ(transport::tcp_peer_address(handle), "127.0.0.1");
    transport::tcp_close(handle);

    Listener refusing(false);
    EXPECT_EQ(transport::tcp_open("127.0.0.1", static_cast<int16_t>(refusing.port())), 0);
    EXPECT_EQ(transport::driver.open_cause, transport::cause_refused);
    EXPECT_EQ(transport::tcp_open_by_name("no-such-host..invalid", port), 0);
    EXPECT_EQ(transport::driver.open_cause, transport::cause_name_not_found);
    platform::bind_machine(nullptr);
}

}  // namespace
