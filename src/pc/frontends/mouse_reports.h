#pragma once
// xterm's mouse reports, as a terminal sends them once mouse tracking is on, turned into the
// pointer cell and the buttons a PC mouse driver reports. Three forms carry the same fields:
//  - SGR (mode 1006): ESC [ < b ; column ; row M for a press or motion, m for a release;
//  - legacy X10 (mode 1000 alone): ESC [ M and three bytes, each a value + 32;
//  - urxvt (mode 1015): ESC [ b + 32 ; column ; row M.
// b is xterm's button code: 0 left, 1 middle, 2 right, 3 none; +32 motion, +64 the wheel (64 a
// notch away from the user, 65 towards; 66 and 67 tilt it sideways). The key parser finds the
// reports among the keys and hands their fields here.

#include <cstdint>
#include <vector>

namespace pc {

// The cell under the pointer (1-based column and row), the buttons held afterwards (bit 0 left,
// 1 right, 2 middle, as a PC mouse driver reports them) and a notch of the wheel (towards the user
// 1, away -1, none 0).
struct MouseReport {
    int column = 1;
    int row = 1;
    uint8_t buttons = 0;
    int wheel = 0;
    bool operator==(const MouseReport&) const = default;
};

// Keeps the held buttons from one report to the next: the legacy and urxvt forms say only that
// some button was released, and motion reports name the button held. A wheel report is a notch
// with the buttons unchanged; sideways tilts and the extra buttons give nothing; cells before the
// first count as the first.
class MouseReportDecoder {
public:
    // The SGR form's three fields, `release` for the final byte m.
    void sgr(int code, int column, int row, bool release, std::vector<MouseReport>& out);
    // The legacy form's three bytes after ESC [ M, each still + 32.
    void legacy(uint8_t code_byte, uint8_t column_byte, uint8_t row_byte,
                std::vector<MouseReport>& out);
    // The urxvt form's three fields, the code still + 32.
    void urxvt(int code_plus_32, int column, int row, std::vector<MouseReport>& out);

private:
    void apply(int code, int column, int row, bool release, std::vector<MouseReport>& out);

    uint8_t buttons_ = 0;  // held, as PC mouse bits
};

}  // namespace pc
