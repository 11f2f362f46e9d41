#pragma once
// What a sixel terminal shows after a stream of the frontend's bytes: a small decoder of the
// parts the encoder uses (cursor placement by CSI row;1 H, images with P2=1 so that unset pixels
// stay, colour definitions in RGB percent, repeats, carriage return and next band). Colours are
// kept as the terminal would take them: percent back to 0..255, rounded.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/frontends/terminal/terminal_grid.h"

namespace pc::test {

struct SixelCanvas {
    int width = 0;
    int height = 0;
    int cell_height = 0;
    std::vector<Rgb8> pixels;
    int images = 0;  // images seen so far

    SixelCanvas(int w, int h, int cell) : width(w), height(h), cell_height(cell), pixels(static_cast<size_t>(w * h), Rgb8{1, 2, 3}) {}
    Rgb8 at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }

    // Applies the bytes; false for anything it does not know (which the encoder should not send).
    bool apply(std::string_view bytes) {
        int row = 0;
        size_t i = 0;
        while (i < bytes.size()) {
            if (bytes.substr(i).starts_with("\x1b[") ) {
                size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                if (end >= bytes.size()) return false;
                const std::string_view body = bytes.substr(i + 2, end - i - 2);
                if (bytes[end] == 'H' && body.ends_with(";1")) row = std::stoi(std::string(body)) - 1;
                if (bytes[end] == 'H' && body.empty()) row = 0;
                i = end + 1;
            } else if (bytes.substr(i).starts_with("\x1bP0;1;0q")) {
                const size_t end = bytes.find("\x1b\\", i);
                if (end == std::string_view::npos) return false;
                if (!draw(bytes.substr(i + 8, end - i - 8), row * cell_height)) return false;
                ++images;
                i = end + 2;
            } else {
                return false;
            }
        }
        return true;
    }

private:
    static int number(std::string_view s, size_t& i) {
        int v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
        return v;
    }
    bool draw(std::string_view s, int top) {
        Rgb8 registers[256]{};
        int colour = 0;
        int x = 0;
        size_t i = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"') {
                ++i;
                number(s, i);
                if (i < s.size() && s[i] == ';') ++i;
                number(s, i);
            } else if (c == '#') {
                ++i;
                const int r = number(s, i);
                if (r > 255) return false;
                if (i < s.size() && s[i] == ';') {
                    int p[4] = {};
                    for (int k = 0; k < 4; ++k) {
                        ++i;
                        p[k] = number(s, i);
                    }
                    const auto level = [](int pc) { return static_cast<uint8_t>(std::lround(pc * 255.0 / 100.0)); };
                    if (p[0] != 2) return false;
                    registers[r] = {level(p[1]), level(p[2]), level(p[3])};
                }
                colour = r;
            } else if (c == '$') {
                x = 0;
                ++i;
            } else if (c == '-') {
                x = 0;
                top += 6;
                ++i;
            } else if (c == '!') {
                ++i;
                const int count = number(s, i);
                if (i >= s.size()) return false;
                for (int k = 0; k < count; ++k) put(s[i], x++, top, registers[colour]);
                ++i;
            } else if (c >= '?' && c <= '~') {
                put(c, x++, top, registers[colour]);
                ++i;
            } else {
                return false;
            }
        }
        return true;
    }
    void put(char sixel, int x, int top, Rgb8 colour) {
        const int bits = sixel - '?';
        for (int k = 0; k < 6; ++k) {
            if ((bits & (1 << k)) == 0) continue;
            const int y = top + k;
            if (x < width && y < height) pixels[static_cast<size_t>(y * width + x)] = colour;
        }
    }
};

}  // namespace pc::test
