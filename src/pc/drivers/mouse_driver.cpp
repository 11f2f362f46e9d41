#include "pc/drivers/mouse_driver.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pc {

namespace {

using namespace mouse_api;

int16_t as_signed(uint16_t value) { return static_cast<int16_t>(value); }

}  // namespace

void MouseDriver::reset(PointerActivity& activity) {
    horizontal_ = default_horizontal;
    vertical_ = default_vertical;
    activity = {};
}

MouseReading MouseDriver::read(const PointerState& pointer) const {
    // Only the three buttons a three-button driver knows.
    return {static_cast<uint16_t>(pointer.buttons & 0x07), position_in_range(pointer.x, horizontal_),
            position_in_range(pointer.y, vertical_)};
}

int8_t MouseDriver::take_wheel(PointerActivity& activity) {
    const int notches = std::clamp(activity.wheel_notches, -128, 127);
    activity.wheel_notches -= notches;
    return static_cast<int8_t>(notches);
}

ButtonReading MouseDriver::take_presses(const PointerState& pointer, PointerActivity& activity,
                                        uint16_t button) const {
    const MouseReading now = read(pointer);
    if (button >= activity.buttons.size()) return {now.buttons, 0, now.x, now.y};
    ButtonActivity& counted = activity.buttons[button];
    const ButtonReading reading{now.buttons, counted.presses, position_in_range(counted.press_x, horizontal_),
                                position_in_range(counted.press_y, vertical_)};
    counted.presses = 0;
    return reading;
}

ButtonReading MouseDriver::take_releases(const PointerState& pointer, PointerActivity& activity,
                                         uint16_t button) const {
    const MouseReading now = read(pointer);
    if (button >= activity.buttons.size()) return {now.buttons, 0, now.x, now.y};
    ButtonActivity& counted = activity.buttons[button];
    const ButtonReading reading{now.buttons, counted.releases,
                                position_in_range(counted.release_x, horizontal_),
                                position_in_range(counted.release_y, vertical_)};
    counted.releases = 0;
    return reading;
}

void MouseDriver::handle(const PointerState& pointer, PointerActivity& activity, register_block& r) {
    const auto answer_button = [&r](const ButtonReading& reading) {
        r.ax = reading.buttons;
        r.bx = reading.count;
        r.cx = static_cast<uint16_t>(reading.x);
        r.dx = static_cast<uint16_t>(reading.y);
    };
    switch (r.ax) {
        case fn_reset:  // reset and presence test
            reset(activity);
            r.ax = reset_present;
            r.bx = button_count;
            break;
        case fn_hide:  // hide the pointer: none is drawn, so nothing to do
            break;
        case fn_read: {  // buttons, wheel and position
            const MouseReading report = read(pointer);
            const auto wheel = static_cast<uint8_t>(take_wheel(activity));
            r.bx = static_cast<uint16_t>(wheel << 8 | report.buttons);
            r.cx = static_cast<uint16_t>(report.x);
            r.dx = static_cast<uint16_t>(report.y);
            break;
        }
        case fn_presses:  // presses of one button since the last call
            answer_button(take_presses(pointer, activity, r.bx));
            break;
        case fn_releases:  // releases of one button since the last call
            answer_button(take_releases(pointer, activity, r.bx));
            break;
        case fn_wheel_check:  // the wheel extension: present, with a wheel
            r.ax = wheel_api_present;
            r.bx = 0;
            r.cx = wheel_present;
            break;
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
        driver->handle(m.pointer(), m.pointer_activity(), r);
    });
}

}  // namespace pc
