#include "pc/frontends/terminal/xterm_colours.h"

#include <array>
#include <cstddef>

namespace pc {
namespace {

// The six levels of each component in the colour cube (entries 16 to 231).
constexpr std::array<uint8_t, 6> cube_levels = {0, 95, 135, 175, 215, 255};

// The cube level nearest to one component; the cube is separable, so the nearest entry of the
// cube is the nearest level of each component taken alone.
int nearest_cube_level(int value) {
    // Midpoints between neighbouring levels: 47.5, 115, 155, 195, 235.
    if (value < 48) return 0;
    if (value < 115) return 1;
    if (value < 155) return 2;
    if (value < 195) return 3;
    if (value < 235) return 4;
    return 5;
}

int distance(Rgb8 a, Rgb8 b) {
    const int dr = a.red - b.red;
    const int dg = a.green - b.green;
    const int db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

Rgb8 xterm256_colour(uint8_t index) {
    if (index < 16) return {};
    if (index < 232) {
        const int n = index - 16;
        return {cube_levels[static_cast<size_t>(n / 36)], cube_levels[static_cast<size_t>(n / 6 % 6)],
                cube_levels[static_cast<size_t>(n % 6)]};
    }
    const auto grey = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

uint8_t nearest_xterm256(Rgb8 colour) {
    const int r = nearest_cube_level(colour.red);
    const int g = nearest_cube_level(colour.green);
    const int b = nearest_cube_level(colour.blue);
    const auto cube = static_cast<uint8_t>(16 + 36 * r + 6 * g + b);

    // The grey ramp runs 8, 18, ..., 238. The squared distance to a grey g is 3 (g - mean)^2 plus
    // a constant, so the best grey is the step nearest to the mean of the three components.
    const int sum = colour.red + colour.green + colour.blue;
    int step = sum <= 24 ? 0 : (sum - 24 + 15) / 30;
    if (step > 23) step = 23;
    const auto grey = static_cast<uint8_t>(232 + step);

    return distance(colour, xterm256_colour(grey)) < distance(colour, xterm256_colour(cube)) ? grey
                                                                                              : cube;
}

}  // namespace pc
