#pragma once
// A TCP relay on 127.0.0.1 that records what passes: the client connects to port(), the relay
// connects to the server, and every byte goes on unchanged in both directions. An end of stream on
// one side is passed on as a half close to the other, so the server sees the client go exactly
// when it would without the relay. Tests read what the server sent (to check a colour map, count
// updates) and keep the reads as they came (fuzzing seeds). Once a connection has ended the relay
// takes the next (a viewer that connects again); each is recorded on its own.
//
//   RecordingRelay relay(server_port);
//   ... connect the client to relay.port() ...
//   relay.wait_for_client_end(std::chrono::seconds(10));
//   parse the bytes of relay.from_server()

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class RecordingRelay {
public:
    // What one recv from the server brought, with when it came (from the relay's start).
    struct Segment {
        std::chrono::milliseconds at{0};
        std::string bytes;
    };

    // Listens at once; throws std::runtime_error when it cannot. Segments are kept until they
    // hold `segment_limit_bytes` in all (the byte totals go on counting).
    explicit RecordingRelay(std::uint16_t server_port, size_t segment_limit_bytes = 256 * 1024);
    ~RecordingRelay();
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;

    std::uint16_t port() const { return port_; }

    // Everything the server sent so far on the first connection, and the client; and the same
    // of the connection `index` (from 0), empty when there was none.
    std::string from_server() const { return from_server(0); }
    std::string from_client() const { return from_client(0); }
    std::string from_server(size_t index) const;
    std::string from_client(size_t index) const;
    // The connections so far, the one under way included.
    size_t connection_count() const;
    // What each recv from the server brought, every connection's in turn.
    std::vector<Segment> server_segments() const;

    // Waits until `done` holds for the bytes from the server (checked after every segment).
    bool wait_for_server(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds timeout) const;
    // Waits until the client has ended its side of the latest connection.
    bool wait_for_client_end(std::chrono::milliseconds timeout) const;
    bool client_connected() const;
    bool client_ended() const;
    bool server_ended() const;

private:
    void run();
    // Relays one accepted connection until both sides have ended (or the relay stops); false when
    // the relay was told to stop.
    bool relay(int client);

    struct Record {
        std::string from_server;
        std::string from_client;
    };

    std::uint16_t server_port_;
    size_t segment_limit_bytes_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a byte here ends the relay thread
    std::uint16_t port_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Record> records_;
    std::vector<Segment> segments_;
    size_t segment_bytes_ = 0;
    bool client_connected_ = false;
    bool client_ended_ = false;
    bool server_ended_ = false;
    std::thread thread_;
};

}  // namespace test_support
