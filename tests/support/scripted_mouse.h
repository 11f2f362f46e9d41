#pragma once
// A mouse driver at 0x33 that answers what a test sets and records every call's input registers,
// so tests can state exact raw driver values (odd positions, any button status, press and release
// counts, wheel movement) and see exactly which registers the client handed over.

#include <cstdint>
#include <vector>

#include "common/register_block.h"
#include "pc/machine.h"

namespace test_support {

class ScriptedMouse {
public:
    // Installs itself on 0x33 and removes itself when destroyed; the machine must outlive it.
    explicit ScriptedMouse(pc::Machine& machine);
    ~ScriptedMouse();
    ScriptedMouse(const ScriptedMouse&) = delete;
    ScriptedMouse& operator=(const ScriptedMouse&) = delete;

    // Whether the reset answers AX = 0xFFFF, BX = 3 (present), or leaves the registers as they
    // came, as an empty vector does (absent; the calls are still recorded).
    void set_present(bool present) { present_ = present; }
    // What function 3 answers: status in BX, raw positions in CX and DX.
    void set_state(uint16_t buttons, int16_t x, int16_t y) {
        buttons_ = buttons;
        x_ = x;
        y_ = y;
    }

    // What functions 5 and 6 answer for one button (0 left, 1 right, 2 middle) at their next
    // call: the count and where the last press or release was; a call clears its count, as a
    // driver's does.
    void set_presses(uint16_t button, uint16_t count, int16_t x, int16_t y) { presses_[button] = {count, x, y}; }
    void set_releases(uint16_t button, uint16_t count, int16_t x, int16_t y) { releases_[button] = {count, x, y}; }
    // Whether function 11h answers that a wheel is there, and the movement the next function 3
    // reports in BH (then 0 again).
    void set_wheel_present(bool present) { wheel_present_ = present; }
    void turn_wheel(int8_t notches) { wheel_ = notches; }

    // The input registers of every call, in order.
    const std::vector<register_block>& calls() const { return calls_; }
    std::vector<uint16_t> functions() const;
    size_t count_of(uint16_t function) const;
    void clear_records() { calls_.clear(); }

private:
    pc::Machine& machine_;  // not owned
    bool present_ = true;
    uint16_t buttons_ = 0;
    int16_t x_ = 0;
    int16_t y_ = 0;
    struct Counted {
        uint16_t count = 0;
        int16_t x = 0, y = 0;
    };
    Counted presses_[3]{};
    Counted releases_[3]{};
    bool wheel_present_ = false;
    int8_t wheel_ = 0;
    std::vector<register_block> calls_;
};

}  // namespace test_support
