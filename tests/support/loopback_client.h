#pragma once
// A plain blocking TCP client on 127.0.0.1 for tests that speak to a peer by hand. Every read has
// a timeout, so a peer that stays silent fails the test instead of hanging it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

class LoopbackClient {
 public:
  // Connects at once; connected() tells whether it worked, error() why not.
  explicit LoopbackClient(std::uint16_t port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // The errno of the last failed call (connect, read or write), 0 when none failed.
  int error() const { return error_; }

  bool send(std::string_view bytes);
  // Exactly `size` bytes, or fewer when the timeout passes or the stream ends first.
  std::string read_exact(std::size_t size,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // What one read brings: waits up to `timeout` for the first byte, then returns what is there.
  std::string read_some(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The peer closed its side (a read returned end of stream).
  bool end_of_stream() const { return end_of_stream_; }

  // Closes normally; reset() closes with SO_LINGER 0, so the peer sees a reset.
  void close();
  void reset();

 private:
  bool wait_readable(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  int error_ = 0;
  bool end_of_stream_ = false;
};

}  // namespace test_support
