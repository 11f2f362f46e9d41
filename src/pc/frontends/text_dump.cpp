#include "pc/frontends/text_dump.h"

#include "pc/cp437.h"

namespace pc {

namespace {

// The columns up to the last one that is not blank, 0 for a blank row.
int used_columns(const TextScreen& screen, int row) {
    for (int column = TextScreen::columns; column >= 1; --column) {
        if (!is_blank_character(screen.cell(row, column).character)) return column;
    }
    return 0;
}

}  // namespace

std::string dump_text_screen(const TextScreen& screen) {
    int last_row = screen.rows();
    while (last_row >= 1 && used_columns(screen, last_row) == 0) --last_row;

    std::string out;
    for (int row = 1; row <= last_row; ++row) {
        const int used = used_columns(screen, row);
        for (int column = 1; column <= used; ++column) {
            append_utf8(out, cp437_to_unicode[screen.cell(row, column).character]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace pc
