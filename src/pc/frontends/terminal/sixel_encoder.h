#pragma once
// The picture (palette indices, pixel_picture.h) as sixel images. A frame sends only the rows
// that changed since the last one (a pixel whose index or whose colour changed), in runs: each run
// is one image placed at the text row where it begins, empty (transparent) bands down to the
// first changed row, then its bands of 6 rows. Transparent images (P2=1) leave every pixel they
// do not set as it was, so what did not change is never sent again.
//
// Colour registers: with 256 or more the register is the palette index; with fewer, a picture
// whose indices all fit (the 16 colours of mode 12h) keeps them, and any other is drawn in a fixed
// set of what the registers hold (the 16 standard colours, or a colour cube where there are 64
// or more), each index its nearest; approximates() then says so. Every image defines the
// registers it uses, since terminals keep registers per image (xterm's private registers, foot).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pc/frontends/terminal/terminal_grid.h"

namespace pc {

class SixelEncoder {
public:
    // `colour_registers`: as many as the terminal said; 0 (unknown) counts as 256.
    explicit SixelEncoder(int colour_registers);

    // The bytes that bring the terminal from the last picture encoded to this one (width x
    // height indices, row by row, placed from the terminal's top-left corner, text rows
    // `cell_height` pixels tall); empty when nothing changed. The first picture, one of another
    // size and the first after invalidate() are sent whole.
    const std::string& encode(std::span<const uint8_t> picture, int width, int height,
                              const std::array<Rgb8, 256>& palette, int cell_height);
    void invalidate() { whole_ = true; }
    bool approximates() const { return approximates_; }
    int colour_registers() const { return registers_; }

private:
    void map_registers(std::span<const uint8_t> picture, const std::array<Rgb8, 256>& palette);
    void mark_changed_rows(int width, int height);
    void encode_run(int first_row, int end_row, int width, int height, int cell_height);
    void encode_band(int top, int width, int height);

    int registers_;
    bool whole_ = true;
    bool approximates_ = false;
    int width_ = 0;
    int height_ = 0;
    std::array<uint8_t, 256> register_of_{};
    std::array<Rgb8, 256> register_colour_{};
    std::array<Rgb8, 256> drawn_colour_{};
    std::vector<uint8_t> registers_now_;  // the picture as registers
    std::vector<uint8_t> drawn_;          // the last picture sent, as registers
    std::vector<bool> changed_row_;
    // Per register, the columns of a band where it has pixels and which of the 6 rows.
    std::array<std::vector<std::pair<int, uint8_t>>, 256> columns_;
    std::string out_;
};

}  // namespace pc
