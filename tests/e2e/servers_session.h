#pragma once
// What the suites against real VNC servers share: the keys that connect, the passwords tried on
// servers that ask for one, a look at the colours the client shows, the check that a colour map is
// loaded as it came, the observation lines the suites print for the record, and fuzzing seeds from
// a recorded session.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "support/colours.h"
#include "support/live_session.h"
#include "support/recording_relay.h"
#include "support/server_stream.h"
#include "support/xvfb_display.h"

// A missing server skips a suite on a developer's machine; in CI (CI=true) it fails it.
#define SKIP_OR_FAIL_WITHOUT(why)                                              \
    do {                                                                       \
        if (::test_support::running_in_ci()) FAIL() << (why) << " (CI=true)"; \
        GTEST_SKIP() << (why);                                                 \
    } while (false)

namespace servers {

inline constexpr std::uint8_t scan_alt_f10 = 113;

// The answers to the two start-up prompts for a server on 127.0.0.1.
std::string connect_keys(std::uint16_t port);

// What the client sends up to its mode menu: version (12), ClientInit (1), SetPixelFormat (20),
// SetEncodings (8); with VNC Authentication the response (16) comes before ClientInit.
inline constexpr size_t opening_bytes_through_set_encodings = 12 + 1 + 20 + 8;
inline constexpr size_t vnc_auth_response_bytes = 16;

// The password the servers of the password cases are set up with: 12 characters, more than the 8
// a VNC key is made of.
inline constexpr const char* long_password = "opensesame12";

// A password typed at the prompt, and whether the server lets it in.
struct PasswordTry {
    const char* name;
    std::string typed;
    bool accepted;
};
// The passwords tried on a server set up with long_password: the whole of it, its first 8
// characters, those followed by 4 others, its first 7, and another. Every server here keys on the
// first 8 characters alone, so the first three are let in (x11vnc and TigerVNC's vncpasswd store
// no more in their files, libvncserver builds its key from them); the refused ones come last.
std::vector<PasswordTry> long_password_tries();

// Empty when the rows hold the security step of VNC Authentication: "Server requires password
// authentication.", then the prompt with a star for each of `typed` characters (no prompt when
// none: the password came from a file), then `result`; else what the rows are.
std::string password_rows_mismatch(const std::vector<std::string>& rows, std::optional<size_t> typed,
                                   const std::string& result);
// Waits until the client has sent at least `count` bytes through the relay.
bool wait_for_client_bytes(const test_support::RecordingRelay& relay, size_t count, std::chrono::milliseconds timeout);

// The DAC value a colour-map component becomes (its high byte scaled to 0..63, nearest).
std::uint8_t dac_component(std::uint16_t component);
// The 8-bit colour a 6-bit DAC entry shows.
test_support::Rgb8 shown(const pc::Rgb6& dac);
// The colour mode 13h shows at a screen pixel.
test_support::Rgb8 shown_at(const pc::Machine& machine, int x, int y);
// Whether two colours are within `tolerance` in every component.
bool close_to(test_support::Rgb8 a, test_support::Rgb8 b, int tolerance);

// Every palette entry a colour map set holds the value that map gave it (entry i at index i, the
// first-colour field not added); the first difference, or empty.
std::string palette_mismatch(const pc::Machine& machine, const test_support::ServerColourMap& map);

// The first place where the screen differs from what the server's updates painted, or empty:
// every pixel the updates covered that falls on the screen of the mode shown (mode 13h: the index
// itself; mode 12h: index / 17, nearest; 80x50 text: a solid block in colour index / 17, cut),
// at column X, row Y for the server pixel (X, Y). `compared` counts the places checked.
std::string screen_mismatch(const pc::Machine& machine, const test_support::PaintedFramebuffer& painted,
                            size_t* compared = nullptr);

// Waits until the screen shows what the server has sent through the relay (tried at most every
// 50 ms, since each try replays the whole stream). The last mismatch goes to `mismatch`, the places
// compared to `compared`.
bool wait_for_screen_to_match(test_support::LiveSession& session, const test_support::RecordingRelay& relay,
                              std::chrono::milliseconds timeout, std::string& mismatch, size_t& compared);

// A line for the record of what a server did, printed and kept with the test's result.
void observe(std::string_view server, const std::string& what);

// How many FramebufferUpdates the server had sent when `bytes` were all it had sent.
size_t updates_in(const std::string& bytes);

// With TAVREL_SAVE_SEEDS=<folder> set, writes what the server sent as seeds for the fuzz targets:
// <folder>/startup_fuzzer/<name> (the opening, as its reads came) and
// <folder>/session_fuzzer/<name> (mode key 1, then the reads after the opening).
void save_fuzz_seeds(const test_support::RecordingRelay& relay, const std::string& name);
// The start-up seed alone: the opening through ServerInit, or all the server sent when it ended
// the connection before a ServerInit (a password refused).
void save_startup_fuzz_seed(const test_support::RecordingRelay& relay, const std::string& name);

}  // namespace servers
