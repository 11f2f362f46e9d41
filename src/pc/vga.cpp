#include "pc/vga.h"

#include <algorithm>
#include <cstring>

namespace pc {

const std::array<Rgb6, 16> standard_colours = [] {
    std::array<Rgb6, 16> colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
        const dac_colour& c = standard_dac_colours[i];
        colours[i] = {c.red, c.green, c.blue};
    }
    return colours;
}();

namespace {

// The grey ramp of entries 16 to 31.
constexpr std::array<uint8_t, 16> grey_ramp = {0, 5, 8, 11, 14, 17, 20, 24,
                                               28, 32, 36, 40, 45, 50, 56, 63};

// Entries 32 to 247 are nine runs of 24 hues: for each intensity (high, medium, low) three
// saturations (high, medium, low). A run is described by five component levels, from the value of
// an absent primary (lo) to that of a full one (hi); the hues walk blue, magenta, red, yellow,
// green, cyan and back towards blue, one component moving a level at a time.
constexpr std::array<std::array<uint8_t, 5>, 9> hue_run_levels = {{
    {0, 16, 31, 47, 63},   // high intensity, high saturation   (32..55)
    {31, 39, 47, 55, 63},  // high intensity, medium saturation (56..79)
    {45, 49, 54, 58, 63},  // high intensity, low saturation    (80..103)
    {0, 7, 14, 21, 28},    // medium intensity                  (104..175)
    {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},     // low intensity                     (176..247)
    {8, 10, 12, 14, 16},
    {11, 12, 13, 15, 16},
}};

// Levels (indices into a run's five) of red, green and blue for each of the 24 hues.
constexpr std::array<std::array<uint8_t, 3>, 24> hue_steps = {{
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
}};

Palette make_mode13_palette() {
    Palette p{};
    size_t i = 0;
    for (const Rgb6& c : standard_colours) p[i++] = c;
    for (uint8_t g : grey_ramp) p[i++] = {g, g, g};
    for (const auto& levels : hue_run_levels) {
        for (const auto& step : hue_steps) {
            p[i++] = {levels[step[0]], levels[step[1]], levels[step[2]]};
        }
    }
    // 248..255 stay black.
    return p;
}

Palette make_sixteen_colour_palette() {
    Palette p{};
    std::copy(standard_colours.begin(), standard_colours.end(), p.begin());
    return p;
}

}  // namespace

const Palette mode13_default_palette = make_mode13_palette();

Vga::Vga() { set_mode(VideoMode::text); }

void Vga::set_mode(VideoMode mode) {
    mode_ = mode;
    switch (mode) {
        case VideoMode::text:
            width_ = 0;
            height_ = 0;
            colour_mask_ = 0x0F;
            palette_ = make_sixteen_colour_palette();
            break;
        case VideoMode::mode13:
            width_ = 320;
            height_ = 200;
            colour_mask_ = 0xFF;
            palette_ = mode13_default_palette;
            break;
        case VideoMode::mode12:
            width_ = 640;
            height_ = 480;
            colour_mask_ = 0x0F;
            palette_ = make_sixteen_colour_palette();
            break;
    }
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    ++generation_;
}

void Vga::plot_row(int64_t x, int64_t y, std::span<const uint8_t> colours) {
    if (y < 0 || y >= height_) return;
    // The part of [x, x + size) on the screen, in 64 bits so no position can overflow.
    const int64_t first = std::max<int64_t>(x, 0);
    const int64_t end = std::min<int64_t>(x + static_cast<int64_t>(colours.size()), width_);
    if (first >= end) return;
    const uint8_t* from = colours.data() + (first - x);
    uint8_t* to = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) +
                  static_cast<size_t>(first);
    const auto count = static_cast<size_t>(end - first);
    if (colour_mask_ == 0xFF) {
        std::memcpy(to, from, count);
    } else {
        // Blocks of a fixed size through a local copy (so the compiler need not fear that the
        // colours overlap the screen), which it turns into vector code at -O2.
        constexpr size_t block_size = 16;
        const uint8_t mask = colour_mask_;
        size_t i = 0;
        for (; i + block_size <= count; i += block_size) {
            uint8_t block[block_size];
            std::memcpy(block, from + i, block_size);
            for (uint8_t& colour : block) colour = static_cast<uint8_t>(colour & mask);
            std::memcpy(to + i, block, block_size);
        }
        for (; i < count; ++i) to[i] = static_cast<uint8_t>(from[i] & mask);
    }
    ++generation_;
}

void Vga::copy_area(int64_t from_x, int64_t from_y, int64_t width, int64_t height, int64_t to_x,
                    int64_t to_y) {
    // Clip to where both the source and the destination are on the screen.
    const int64_t dx = to_x - from_x;
    const int64_t dy = to_y - from_y;
    const int64_t left = std::max({from_x, to_x - dx, int64_t{0}, -dx});
    const int64_t top = std::max({from_y, to_y - dy, int64_t{0}, -dy});
    const int64_t right = std::min({from_x + width, int64_t{width_}, width_ - dx});
    const int64_t bottom = std::min({from_y + height, int64_t{height_}, height_ - dy});
    if (left >= right || top >= bottom) return;
    const auto count = static_cast<size_t>(right - left);
    const auto row_of = [&](int64_t y, int64_t x) {
        return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    };
    // Rows in the order that never overwrites a source row before it is copied.
    if (dy > 0) {
        for (int64_t y = bottom - 1; y >= top; --y) std::memmove(row_of(y + dy, left + dx), row_of(y, left), count);
    } else {
        for (int64_t y = top; y < bottom; ++y) std::memmove(row_of(y + dy, left + dx), row_of(y, left), count);
    }
    ++generation_;
}

void Vga::clear() {
    std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
    ++generation_;
}

void Vga::set_palette(int index, Rgb6 colour) {
    if (index < 0 || index >= static_cast<int>(palette_.size())) return;
    palette_[static_cast<size_t>(index)] = {static_cast<uint8_t>(colour.red & 63),
                                            static_cast<uint8_t>(colour.green & 63),
                                            static_cast<uint8_t>(colour.blue & 63)};
    ++generation_;
}

}  // namespace pc
