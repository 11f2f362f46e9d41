#pragma once
// The mouse driver at interrupt 0x33, fed by the frontend's pointer (Machine::pointer()).
//
// Functions as common/mouse_driver_api.h lists them; the reset also clears the counters below, and
// hiding the pointer is accepted and changes nothing (no frontend draws a pointer of the
// driver's). Any other function returns the registers unchanged.
//
// The driver keeps no position of its own: each read maps the frontend's pointer fractions linearly
// onto the current range, the right and bottom edges (1.0) onto the maximum, so every reported
// position lies inside the range whatever the frontend reports. The counters are the machine's
// (PointerActivity), which the frontend's button changes and wheel turns add to.

#include <cstdint>

#include "common/mouse_driver_api.h"
#include "common/register_block.h"
#include "pc/machine.h"

namespace pc {

inline constexpr uint8_t mouse_vector = mouse_api::interrupt_number;

struct MouseRange {
    int16_t minimum = 0;
    int16_t maximum = 0;
    bool operator==(const MouseRange&) const = default;
};

// What function 3 reports.
struct MouseReading {
    uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const MouseReading&) const = default;
};

// What functions 5 and 6 report for one button.
struct ButtonReading {
    uint16_t buttons = 0;  // all buttons held now, as in MouseReading
    uint16_t count = 0;    // presses (5) or releases (6) since the last call for this button
    int16_t x = 0;         // where the last of them happened
    int16_t y = 0;
    bool operator==(const ButtonReading&) const = default;
};

// The driver's state and its functions, one typed function a call. The installed handler owns one.
class MouseDriver {
public:
    static constexpr uint16_t button_count = 3;
    // After a reset, as a driver does for the 640x200 screen it assumes.
    static constexpr MouseRange default_horizontal{0, 639};
    static constexpr MouseRange default_vertical{0, 199};

    // Function 0: default ranges, counters cleared. Answers AX (present) and BX (buttons).
    void reset(PointerActivity& activity);
    // Function 3 without the wheel.
    MouseReading read(const PointerState& pointer) const;
    // Function 3's BH: the wheel's notches since the last call, as far as a signed byte holds
    // them (the rest stay for the next call).
    static int8_t take_wheel(PointerActivity& activity);
    // Functions 5 and 6; a button beyond the three reports a count of 0 at the pointer.
    ButtonReading take_presses(const PointerState& pointer, PointerActivity& activity, uint16_t button) const;
    ButtonReading take_releases(const PointerState& pointer, PointerActivity& activity, uint16_t button) const;
    // Functions 7 and 8: the two limits in either order.
    void set_horizontal_range(int16_t a, int16_t b) { horizontal_ = ordered(a, b); }
    void set_vertical_range(int16_t a, int16_t b) { vertical_ = ordered(a, b); }

    // The register-level call: a switch on AX onto the functions above.
    void handle(const PointerState& pointer, PointerActivity& activity, register_block& registers);

    const MouseRange& horizontal() const { return horizontal_; }
    const MouseRange& vertical() const { return vertical_; }

private:
    static MouseRange ordered(int16_t a, int16_t b) {
        return a <= b ? MouseRange{a, b} : MouseRange{b, a};
    }

    MouseRange horizontal_ = default_horizontal;
    MouseRange vertical_ = default_vertical;
};

// Where a pointer fraction (0.0 at the minimum edge, 1.0 at the maximum edge) falls in a range:
// rounded to the nearest unit, half to even, and held inside the range.
int16_t position_in_range(double fraction, const MouseRange& range);

// Installs a driver of its own on the machine's mouse vector, replacing whatever was there.
void install_mouse_driver(Machine& machine);

}  // namespace pc
