/*
 * Answers mouse interrupts from values a test has set, through one handler installed on vector
 * 0x33. Each call is logged before it is answered, so the log holds what the client passed in.
 * Wheel movement and press or release counts are used up by the call that reports them, while
 * buttons and position persist.
 */
#include "support/scripted_mouse.h"

#include <algorithm>

namespace test_support {

ScriptedMouse::ScriptedMouse(pc::Machine& machine) : machine_(machine) {
    machine_.set_vector(0x33, [this](pc::Machine&, register_block& r) {
        calls_.push_back(r);
        if (!present_) return;
        switch (r.ax) {
            case 0:
                r.ax = 0xFFFF;
                r.bx = 3;
                break;
            case 3:
                // Movement fills the high byte as two's complement: -1 with button status 1 gives
                // BX 0xFF01.
                r.bx = static_cast<uint16_t>(static_cast<uint8_t>(wheel_) << 8 | (buttons_ & 0xFF));
                r.cx = static_cast<uint16_t>(x_);
                r.dx = static_cast<uint16_t>(y_);
                wheel_ = 0;
                break;
            case 5:
            case 6: {
                if (r.bx > 2) break;
                // AX and BX select the entry here, before both are overwritten with the answer.
                Counted& counted = (r.ax == 5 ? presses_ : releases_)[r.bx];
                r.ax = buttons_;
                r.bx = counted.count;
                r.cx = static_cast<uint16_t>(counted.x);
                r.dx = static_cast<uint16_t>(counted.y);
                counted.count = 0;
                break;
            }
            case 0x11:
                if (!wheel_present_) break;
                r.ax = 0x574D;
                r.bx = 0;
                r.cx = 1;
                break;
            default:
                break;
        }
    });
}

ScriptedMouse::~ScriptedMouse() { machine_.set_vector(0x33, {}); }

std::vector<uint16_t> ScriptedMouse::functions() const {
    std::vector<uint16_t> found;
    for (const register_block& r : calls_) found.push_back(r.ax);
    return found;
}

size_t ScriptedMouse::count_of(uint16_t function) const {
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                             [&](const register_block& r) { return r.ax == function; }));
}

}  // namespace test_support
