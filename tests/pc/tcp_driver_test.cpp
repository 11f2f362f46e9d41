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
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/machine_binding.h"
#include "transport/transport.h"
#include "client/client_state.h"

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

// A socket bound to a free port on 127.0.0.1: listening, or (listen = false) only holding the
// port so that a connection to it is refused.
class Listener {
public:
    explicit Listener(bool listen = true, int backlog = 16)
        : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        socklen_t size = sizeof local;
        ::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
        if (listen) {
            EXPECT_EQ(::listen(socket_.fd(), backlog), 0);
        }
    }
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
};

TEST_F(TcpDriverTest, InfoPollAndUnknownFunctions) {
    register_block in{0x00FF, 1, 2, 0x3333, 5, 6, 7, 8, 9, 10};
    register_block out = call(in);
    EXPECT_EQ(out.ax, 0) << "present";
    EXPECT_EQ(dl(out), err_none);

    in.ax = pc::tcp_fn_poll;
    EXPECT_EQ(dl(call(in)), err_none);

    // The whole word decides: a known function with another sub-function is unknown too.
    for (const int word : {0x0000, 0x0100, 0x1001, 0x1200, 0x1202, 0x1300, 0x1401, 0xFFFF}) {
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
    };
    const Case cases[] = {
        {"refused", {127, 0, 0, 1}, refusing.port(), five_seconds, err_critical},
        // The host would take 0.0.0.0 for itself; no driver connects there.
        {"address 0.0.0.0", {0, 0, 0, 0}, live.port(), five_seconds, err_critical},
        {"port 0", {127, 0, 0, 1}, 0, five_seconds, err_critical},
        {"no answer in 2 ticks", {127, 0, 0, 1}, full.port(), 2, err_timeout},
        {"no answer, no waiting", {127, 0, 0, 1}, full.port(), 0, err_timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const register_block out =
            open(c.address[0], c.address[1], c.address[2], c.address[3], c.port, c.ticks);
        EXPECT_EQ(dl(out), c.error);
        EXPECT_EQ(out.bx, 0);
        EXPECT_EQ(driver.open_connections(), 0u);
    }
    // A handle of 0 is no connection.
    EXPECT_EQ(dl(state_call(0)), err_badhandle);
}

TEST_F(TcpDriverTest, OpensBeyondTheLastHandleFail) {
    Listener listener(true, 64);
    std::vector<uint16_t> handles;
    for (size_t i = 0; i < pc::TcpDriver::max_connections; ++i) handles.push_back(connect(listener.port()));
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end()) << "handles differ";

    register_block out = open(127, 0, 0, 1, listener.port());
    EXPECT_EQ(dl(out), err_nohandles);
    EXPECT_EQ(out.bx, 0);
    EXPECT_EQ(driver.open_connections(), pc::TcpDriver::max_connections);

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

// The driver hands every empty read to the machine's waits (Machine::note_empty_read), and tells it
// of every read that brought bytes and every write.
TEST_F(TcpDriverTest, EmptyReadsWaitOnlyForBytesThatMayBeComing) {
    Listener listener;
    const uint16_t handle = connect(listener.port());
    Socket peer = listener.accept();

    // A read that brings bytes never waits.
    peer.send_all("data");
    steady::time_point came_at;
    ASSERT_TRUE(eventually([&] {
        const unsigned before = machine.idle_waits();
        const register_block out = read_call(handle);
        if (out.ax == 0) return false;
        came_at = steady::now();
        EXPECT_EQ(machine.idle_waits(), before) << "a read that brought bytes waited";
        return true;
    }));
    // The empty read right after it waits (briefly) for more; none comes, so the next empty read
    // does not wait: nothing is on its way.
    const unsigned after_data = machine.idle_waits();
    EXPECT_EQ(read_call(handle).ax, 0);
    EXPECT_EQ(machine.idle_waits(), after_data + 1);
    EXPECT_EQ(read_call(handle).ax, 0);
    if (steady::now() - came_at < pc::Machine::quiet_time) {
        EXPECT_EQ(machine.idle_waits(), after_data + 1) << "waited again for bytes that were not coming";
    }
    // After a write an answer may come: the next empty read waits for it.
    EXPECT_EQ(write(handle, "ping"), err_none);
    const unsigned after_write = machine.idle_waits();
    EXPECT_EQ(read_call(handle).ax, 0);
    EXPECT_EQ(machine.idle_waits(), after_write + 1);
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

}  // namespace
