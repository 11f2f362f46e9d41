#pragma once
// Hostile servers against the real program. A scenario is a scripted server on 127.0.0.1, what the
// user types and when, and the end the run must come to. run_scenario() starts the server and
// `tavrel --headless`, types the address and port, plays the user, and checks the end: the exit
// status, the screen left behind, nothing on standard error (so no sanitizer report either), the
// connection closed by the viewer, and its peak memory under a fixed bound. Its time limit only
// catches a hang; it measures no speed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_rfb_server.h"

namespace robustness {

using test_support::Step;
using namespace std::chrono_literals;

// Bytes a viewer sends up to its ClientInit (version and shared flag), and up to the two update
// requests that follow the mode choice (SetPixelFormat, SetEncodings, full and incremental), with
// Raw alone or with `encodings` announced (--encodings zrle announces ZRLE and Raw: 2).
inline constexpr std::size_t client_init_received = 13;
constexpr std::size_t requests_received_with(std::size_t encodings) { return 13 + 20 + 4 + 4 * encodings + 10 + 10; }
inline constexpr std::size_t requests_received = requests_received_with(1);

// Keys the headless frontend reads: Escape, Ctrl+], which it takes as Alt+F10, and xterm's F8 and
// arrows (F8 and a key: the viewer's own actions).
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view alt_f10 = "\x1d";
inline constexpr std::string_view f8 = "\x1b[19~";
inline constexpr std::string_view arrow_right = "\x1b[C";
inline constexpr std::string_view arrow_left = "\x1b[D";
inline constexpr std::string_view arrow_down = "\x1b[B";
inline constexpr std::string_view home_key = "\x1b[H";

// Keys typed once the server has received `after_received` bytes (or has run its whole script),
// and `delay` after that.
struct Typing {
  static constexpr std::size_t script_done = std::numeric_limits<std::size_t>::max();
  std::size_t after_received = script_done;
  std::chrono::milliseconds delay{0};
  std::string keys;
};

// The server's steps, or a function that builds them when the scenario runs: a table of every
// scenario should not hold the megabytes of a flood.
class ServerScript {
 public:
  ServerScript(std::initializer_list<Step> steps) : ServerScript(std::vector<Step>(steps)) {}
  ServerScript(std::vector<Step> steps) : build_([steps = std::move(steps)] { return steps; }) {}
  static ServerScript built_by(std::function<std::vector<Step>()> build) {
    ServerScript script{};
    script.build_ = std::move(build);
    return script;
  }
  std::vector<Step> steps() const { return build_(); }

 private:
  std::function<std::vector<Step>()> build_;
};

struct Scenario {
  std::string name;  // letters, digits and underscores: it names the test
  ServerScript server;
  std::vector<Typing> typing;
  int exit_status = 0;
  // The last rows of the text screen the run leaves ("{port}" in a row: the server's port; a row
  // "{any}": any row, where either of two true accounts may come).
  std::vector<std::string> screen_ends_with;
  bool closes_connection = true;  // false where the server reset it: nothing left to see close
  bool server_may_fail = false;   // true where the viewer must hold back a server's sends
  std::size_t server_receives = 0;  // when not 0, all the viewer must have sent
  // When not empty, every FramebufferUpdateRequest the viewer sent, in order (one connection only).
  std::vector<test_support::ClientUpdateRequest> update_requests = {};
  std::vector<std::string> arguments = {};  // more of the viewer's command line (--encodings fast)
};

inline std::ostream& operator<<(std::ostream& out, const Scenario& scenario) {
  return out << scenario.name;
}

void run_scenario(const Scenario& scenario);

// --- building blocks --------------------------------------------------------------------------

// Greeting 3.3, no authentication, and a ServerInit named "hostile" (320 x 200 unless said), each
// sent once the viewer has answered the step before.
std::vector<Step> opening(uint16_t width = 320, uint16_t height = 200);
// The opening and the wait for the viewer's settings and first two update requests: what a server
// has seen when the main loop begins (with `encodings` announced, as requests_received_with).
std::vector<Step> session_start(std::size_t encodings = 1);
std::vector<Step> concat(std::vector<Step> first, const std::vector<Step>& second);

// The mode key once the ClientInit is in (the viewer is past the security wait by then).
Typing choose_mode(char key = '1');
Typing at_script_end(std::string_view keys);

// The screen after the farewell, and after the farewell for a protocol error.
std::vector<std::string> farewell_screen();
std::vector<std::string> farewell_screen(const std::string& reason);

}  // namespace robustness
