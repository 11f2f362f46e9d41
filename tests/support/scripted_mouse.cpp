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
                r.bx = buttons_;
                r.cx = static_cast<uint16_t>(x_);
                r.dx = static_cast<uint16_t>(y_);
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
