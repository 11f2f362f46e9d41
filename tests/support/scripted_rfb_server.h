#pragma once
// A scripted TCP server for tests: it listens on 127.0.0.1 (or ::1) on a port the kernel picks, accepts one
// client in a background thread, and runs a script of steps against it (send, send in chunks,
// drip, send a pattern gigabytes long, wait for bytes, pause, wait for the test, close, reset,
// never answer). Everything the
// client sends is recorded the whole time, whatever step runs, until the client closes or the
// server is destroyed. The message builders and the client message splitter of rfb_messages.h
// come with it.
//
//   ScriptedRfbServer server({Step::send(rfb_greeting()), Step::wait_until_received(12),
//                             Step::send(security_type(1)), Step::wait_until_received(13),
//                             Step::send(server_init(320, 200, 8, "desk"))});
//   ... connect the client to server.port() ...
//   ASSERT_TRUE(server.wait_for_received(13 + 28));
//   EXPECT_THAT(key_events(split_client_messages(server.received())), ElementsAre(...));
//
// Waits never hang: every wait has a timeout. A step that times out or fails is recorded in
// failures() and ends the script (the connection stays open and recorded); a test checks
// `EXPECT_THAT(server.failures(), IsEmpty())` where the script must have run through.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/rfb_messages.h"

namespace test_support {

using namespace std::chrono_literals;

// Long enough for a loaded machine running every suite at once, short enough to end a broken test.
inline constexpr std::chrono::milliseconds default_wait_timeout = 20s;

struct Step {
  enum class Kind {
    send,                 // write `bytes`
    send_chunks,          // write `bytes` in pieces of `chunk_sizes`, `delay` apart
    drip,                 // write `bytes` one byte at a time, `delay` apart
    send_repeated,        // write `count` bytes of `bytes` over and over (the last copy cut short)
    wait_until_received,  // until `count` bytes have arrived since the connection opened
    pause,                // for `delay`
    wait_for_release,     // until the test calls release() (one release per such step)
    close,                // close the connection normally (FIN); ends the script
    reset,                // SO_LINGER 0 and close: the client sees a reset; ends the script
    never_answer,         // send nothing more, keep the connection open until destroyed
    next_connection,      // close this connection and take the next client: the steps after it
                          // are that connection's (a viewer that connects again)
  };

  Kind kind = Kind::send;
  std::string bytes;
  std::vector<std::size_t> chunk_sizes;
  std::uint64_t count = 0;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds timeout = default_wait_timeout;

  static Step send(std::string bytes);
  // Pieces of the given sizes; bytes left over after the last size go as one more piece.
  static Step send_chunks(std::string bytes, std::vector<std::size_t> chunk_sizes,
                          std::chrono::milliseconds pause_between = 20ms);
  static Step drip(std::string bytes, std::chrono::milliseconds delay_between = 5ms);
  // More bytes than a test could hold (a 4 GiB length made good): `pattern` repeated until
  // `total_bytes` have gone, built from one block of it as the socket takes them. The timeout is
  // for the whole step.
  static Step send_repeated(std::string pattern, std::uint64_t total_bytes,
                            std::chrono::milliseconds timeout = default_wait_timeout);
  static Step wait_until_received(std::size_t total_bytes,
                                  std::chrono::milliseconds timeout = default_wait_timeout);
  static Step pause(std::chrono::milliseconds duration);
  static Step wait_for_release(std::chrono::milliseconds timeout = 60s);
  static Step close();
  static Step reset();
  static Step never_answer();
  // With such a step in the script the server goes on listening after its first client.
  static Step next_connection(std::chrono::milliseconds timeout = default_wait_timeout);
};

class ScriptedRfbServer {
 public:
  enum class Loopback { ipv4, ipv6 };  // 127.0.0.1 or ::1

  // Listens at once; port() is valid when the constructor returns. Throws std::runtime_error when
  // no socket can be opened.
  explicit ScriptedRfbServer(std::vector<Step> script, Loopback on = Loopback::ipv4);
  // Whether this machine has ::1 to listen on (some containers have no IPv6 at all).
  static bool ipv6_loopback_available();
  // Stops the thread wherever it is and closes every socket.
  ~ScriptedRfbServer();
  ScriptedRfbServer(const ScriptedRfbServer&) = delete;
  ScriptedRfbServer& operator=(const ScriptedRfbServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Lets one wait_for_release step go on (a release given before the step is reached is kept).
  void release();

  // Everything received so far, every connection's in turn; wait_until_received steps count the
  // bytes of the connection they run on.
  std::string received() const;
  std::size_t received_size() const;
  // True once at least `total_bytes` have been received; false after the timeout.
  bool wait_for_received(std::size_t total_bytes,
                         std::chrono::milliseconds timeout = default_wait_timeout) const;

  bool client_connected() const;
  // How many clients have connected.
  std::size_t connection_count() const;
  bool wait_for_client(std::chrono::milliseconds timeout = default_wait_timeout) const;
  // The client closed its side (end of stream seen) or reset the connection.
  bool client_closed() const;
  bool wait_for_client_close(std::chrono::milliseconds timeout = default_wait_timeout) const;
  // Every step has run (or the script ended on a failure).
  bool script_done() const;
  bool wait_for_script_done(std::chrono::milliseconds timeout = default_wait_timeout) const;
  // One line for each step that failed: timed out, or could not send.
  std::vector<std::string> failures() const;

 private:
  struct Connection;
  void run();
  // Waits for a client until the deadline (or the server stops): false when none came.
  bool accept_client(Connection& connection, std::chrono::steady_clock::time_point deadline);
  bool run_step(Connection& connection, const Step& step, std::size_t index);
  void fail(std::string message);
  template <typename Predicate>
  bool wait_until(std::chrono::milliseconds timeout, Predicate predicate) const;

  std::vector<Step> script_;
  int listener_ = -1;
  int wake_read_ = -1;  // the thread polls this too, so release() and the destructor are seen at once
  int wake_write_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string received_;
  std::size_t connection_start_ = 0;  // where in received_ the current connection's bytes begin
  std::size_t connections_ = 0;
  std::vector<std::string> failures_;
  std::size_t releases_ = 0;
  bool stopping_ = false;
  bool connected_ = false;
  bool client_closed_ = false;
  bool script_done_ = false;

  std::thread thread_;  // last: started when everything above is ready
};

}  // namespace test_support
