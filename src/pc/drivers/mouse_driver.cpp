#include "pc/drivers/mouse_driver.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pc {

namespace {

constexpr uint16_t fn_reset = 0;
constexpr uint16_t fn_hide = 2;
constexpr uint16_t fn_read = 3;
constexpr uint16_t fn_horizontal_range = 7;
constexpr uint16_t fn_vertical_range = 8;

int16_t as_signed(uint16_t value) { return static_cast<int16_t>(value); }

}  // namespace

void MouseDriver::reset() {
    horizontal_ = default_horizontal;
    vertical_ = default_vertical;
}

MouseReading MouseDriver::read(const PointerState& pointer) const {
    // Only the three buttons a three-button driver knows.
    return {static_cast<uint16_t>(pointer.buttons & 0x07), position_in_range(pointer.x, horizontal_),
            position_in_range(pointer.y, vertical_)};
}

void MouseDriver::handle(const PointerState& pointer, register_block& r) {
    switch (r.ax) {
        case fn_reset:  // reset and presence test
            reset();
            r.ax = reset_present;
            r.bx = button_count;
            break;
        case fn_hide:  // hide the pointer: none is drawn, so nothing to do
            break;
        case fn_read: {  // buttons and position
            const MouseReading report = read(pointer);
            r.bx = report.buttons;
            r.cx = static_cast<uint16_t>(report.x);
            r.dx = static_cast<uint16_t>(report.y);
            break;
        }
        case fn_horizontal_range:  // horizontal range from CX and DX
            set_horizontal_range(as_signed(r.cx), as_signed(r.dx));
            break;
        case fn_vertical_range:  // vertical range from CX and DX
            set_vertical_range(as_signed(r.cx), as_signed(r.dx));
            break;
        default:  // functions this driver does not offer leave the registers alone
            break;
    }
}

int16_t position_in_range(double fraction, const MouseRange& range) {
    // A frontend may report a pointer dragged beyond its edges; NaN counts as the minimum edge.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const double low = range.minimum;
    const double high = range.maximum;
    const double position = std::nearbyint(low + f * (high - low));
    return static_cast<int16_t>(std::clamp(position, low, high));
}

void install_mouse_driver(Machine& machine) {
    // std::function must be copyable, so the handler shares its one driver with its copies.
    auto driver = std::make_shared<MouseDriver>();
    machine.set_vector(mouse_vector, [driver](Machine& m, register_block& r) {
        driver->handle(m.pointer(), r);
    });
}

}  // namespace pc
