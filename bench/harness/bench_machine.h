#pragma once
// A headless machine for in-process benchmarks: the machine bound to the platform services with a
// headless frontend that has no input and writes nothing at the end, and the client's state set up
// as the settings stage leaves it after the user chose a display mode. One at a time.

#include <cstdint>
#include <optional>

#include "client/session.h"
#include "pc/frontends/headless/headless_frontend.h"
#include "pc/machine.h"
#include "rfb/display_mode.h"
#include "transport/transport.h"

namespace bench {

struct DisplayChoice {
    const char* name;
    int width;           // of the screen, in pixels (text: cells)
    int height;
    rfb::display_mode mode;
};

inline constexpr DisplayChoice vga256{"320x200", 320, 200, rfb::display_mode::vga256};
inline constexpr DisplayChoice vga16{"640x480", 640, 480, rfb::display_mode::vga16};
inline constexpr DisplayChoice text80x50{"80x50 text", 80, 50, rfb::display_mode::text};

class BenchMachine {
public:
    BenchMachine();
    ~BenchMachine();
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    // A new session on `handle` with the screen mode and the display settings of `display`.
    client::session& enter(const DisplayChoice& display, uint16_t handle = 1);
    // The session enter() made last.
    client::session& session() { return *session_; }

    pc::Machine machine;

private:
    pc::HeadlessFrontend frontend_{pc::HeadlessOptions{-1, -1, false}};
    transport::driver_binding driver_link_;
    std::optional<client::session> session_;
};

}  // namespace bench
