#pragma once
// The VGA's pixel modes and its DAC palette: mode 13h (320x200, one byte a pixel, 256 colours)
// and mode 12h (640x480, 16 colours). In text mode there are no pixels and plot draws nothing.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/standard_colours.h"

namespace pc {

// One DAC entry: red, green and blue from 0 to 63.
struct Rgb6 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb6&) const = default;
};

// A 6-bit DAC component as 8 bits (common/standard_colours.h has the rule).
constexpr uint8_t dac_to_8bit(uint8_t value) { return dac_component_to_8bit(value); }

using Palette = std::array<Rgb6, 256>;

// The 16 standard colours of the text modes and of mode 12h.
extern const std::array<Rgb6, 16> standard_colours;
// The DAC as mode 13h sets it: the 16 standard colours, a 16-step grey ramp, 216 entries of 24
// hues in three intensities and three saturations, then 8 black.
extern const Palette mode13_default_palette;

enum class VideoMode { text, mode13, mode12 };

class Vga {
public:
    Vga();

    // Enters a mode: clears the pixels and loads that mode's default palette.
    void set_mode(VideoMode mode);
    VideoMode mode() const { return mode_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Sets one pixel; points off the screen (and any point in text mode) are ignored. In mode 12h
    // only the low four bits of the colour count.
    void plot(int x, int y, uint8_t colour) {
        if (static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(height_)) {
            pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(colour & colour_mask_);
            ++generation_;
        }
    }
    // Sets the `colours.size()` pixels of row y from column x on, exactly as plot would one by
    // one (points off the screen are left out), in one call.
    void plot_row(int64_t x, int64_t y, std::span<const uint8_t> colours);
    // Copies the `width` x `height` pixels at (from_x, from_y) to (to_x, to_y), as a blitter does:
    // overlapping areas are copied as if through a buffer, and whatever of either area lies off the
    // screen is left out (a source pixel off the screen is not copied).
    void copy_area(int64_t from_x, int64_t from_y, int64_t width, int64_t height, int64_t to_x, int64_t to_y);
    uint8_t pixel(int x, int y) const {
        return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    }
    std::span<const uint8_t> pixels() const { return pixels_; }
    void clear();

    // Sets a DAC entry (index 0..255; others are ignored; components are cut to 6 bits). Every
    // pixel of that index shows the new colour at once.
    void set_palette(int index, Rgb6 colour);
    const Palette& palette() const { return palette_; }

    // Changes whenever a pixel, the palette or the mode changes.
    uint64_t generation() const { return generation_; }

private:
    VideoMode mode_ = VideoMode::text;
    int width_ = 0;
    int height_ = 0;
    uint8_t colour_mask_ = 0xFF;
    std::vector<uint8_t> pixels_;
    Palette palette_{};
    uint64_t generation_ = 0;
};

}  // namespace pc
