#pragma once
// A TCP relay on 127.0.0.1 that records what passes: the client connects to port(), the relay
// connects to the server, and every byte goes on unchanged in both directions. An end of stream on
// one side is passed on as a half close to the other, so the server sees the client go exactly
// when it would without the relay. Tests read what the server sent (to check a colour map, count
// updates) and keep the reads as they came (fuzzing seeds).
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

    // Everything the server sent so far, and the client.
    std::string from_server() const;
    std::string from_client() const;
    std::vector<Segment> server_segments() const;

    // Waits until `done` holds for the bytes from the server (checked after every segment).
    bool wait_for_server(const std::function<bool(const std::string&)>& done,
                         std::chrono::milliseconds timeout) const;
    // Waits until the client has ended its side of the connection.
    bool wait_for_client_end(std::chrono::milliseconds timeout) const;
    bool client_connected() const;
    bool client_ended() const;
    bool server_ended() const;

private:
    void run();

    std::uint16_t server_port_;
    size_t segment_limit_bytes_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a byte here ends the relay thread
    std::uint16_t port_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string from_server_;
    std::string from_client_;
    std::vector<Segment> segments_;
    size_t segment_bytes_ = 0;
    bool client_connected_ = false;
    bool client_ended_ = false;
    bool server_ended_ = false;
    std::thread thread_;
};

}  // namespace test_support
