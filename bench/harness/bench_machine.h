#pragma once
// A headless machine for in-process benchmarks: the machine bound to the platform services with a
// headless frontend that has no input and writes nothing at the end, and the client's state set up
// as the settings stage leaves it after the user chose a display mode. One at a time.

#include <cstdint>

#include "pc/frontends/headless/headless_frontend.h"
#include "pc/machine.h"

namespace bench {

struct DisplayChoice {
    const char* name;
    int width;           // of the screen, in pixels (text: cells)
    int height;
    int16_t mode;        // client::mode_vga256, mode_vga16 or mode_text
};

inline constexpr DisplayChoice vga256{"320x200", 320, 200, 1};
inline constexpr DisplayChoice vga16{"640x480", 640, 480, 17};
inline constexpr DisplayChoice text80x50{"80x50 text", 80, 50, -1};

class BenchMachine {
public:
    BenchMachine();
    ~BenchMachine();
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    // Sets the screen mode and the client's display settings, resets the receive buffer, and
    // makes `handle` the client's connection.
    void enter(const DisplayChoice& display, uint16_t handle = 1);

    pc::Machine machine;

private:
    pc::HeadlessFrontend frontend_{pc::HeadlessOptions{-1, -1, false}};
};

}  // namespace bench
