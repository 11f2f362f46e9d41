#include "pc/frontends/mouse_reports.h"

#include <algorithm>

namespace pc {

namespace {

// The legacy and urxvt forms add 32 to the code so that it is never a control character.
constexpr int code_offset = 32;

}  // namespace

void MouseReportDecoder::sgr(int code, int column, int row, bool release,
                             std::vector<MouseReport>& out) {
    // An empty button field (parsed as -1) is no report.
    if (code >= 0) apply(code, column, row, release, out);
}

void MouseReportDecoder::legacy(uint8_t code_byte, uint8_t column_byte, uint8_t row_byte,
                                std::vector<MouseReport>& out) {
    apply(code_byte - code_offset, column_byte - code_offset, row_byte - code_offset, false, out);
}

void MouseReportDecoder::urxvt(int code_plus_32, int column, int row,
                               std::vector<MouseReport>& out) {
    if (code_plus_32 >= code_offset) apply(code_plus_32 - code_offset, column, row, false, out);
}

void MouseReportDecoder::apply(int code, int column, int row, bool release,
                               std::vector<MouseReport>& out) {
    if (code < 0 || (code & 128)) return;  // the extra buttons
    const int button = code & 3;
    if (code & 64) {
        // The wheel turns; a release of it (SGR's m) is no notch, nor is a sideways tilt.
        if (!release && button < 2) {
            out.push_back({std::max(column, 1), std::max(row, 1), buttons_, button == 0 ? -1 : 1});
        }
        return;
    }
    static constexpr uint8_t pc_bits[3] = {1, 4, 2};  // left, middle, right
    const bool motion = (code & 32) != 0;
    if (button == 3) {
        // No button (motion with none held, or a legacy release that does not say which).
        buttons_ = 0;
    } else if (release && !motion) {
        buttons_ = static_cast<uint8_t>(buttons_ & ~pc_bits[button]);
    } else {
        buttons_ = static_cast<uint8_t>(buttons_ | pc_bits[button]);
    }
    out.push_back({std::max(column, 1), std::max(row, 1), buttons_});
}

}  // namespace pc
