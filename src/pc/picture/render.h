#pragma once
// The emulated screen as an image: the text screen drawn with the console faces (80x25 with 8x16
// glyphs and 80x50 with 8x8 glyphs, both 640x400), or the VGA's pixels through its DAC palette
// (320x200 in mode 13h, 640x480 in mode 12h). Pure: the window uploads the result, a snapshot
// writes it to a file (png_file.h).

#include <chrono>
#include <cstdint>
#include <vector>

#include "pc/picture/console_fonts.h"
#include "pc/text_screen.h"
#include "pc/vga.h"

namespace pc::picture {

// Pixels as 0xAARRGGBB words (SDL's ARGB8888 in the window), alpha always 0xFF, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// A DAC entry as an opaque ARGB8888 pixel.
constexpr uint32_t to_argb(Rgb6 colour) {
    return 0xFF000000u | uint32_t{dac_to_8bit(colour.red)} << 16 |
           uint32_t{dac_to_8bit(colour.green)} << 8 | dac_to_8bit(colour.blue);
}

// The text cursor blinks at about 2 Hz, as a VGA's does: shown for the first half of each
// `cursor_blink_period`, counted from `since` (when the window opened).
inline constexpr std::chrono::milliseconds cursor_blink_period{500};
bool cursor_blink_on(std::chrono::steady_clock::duration since);

// Everything the picture depends on: when two keys are equal, so are the images.
struct FrameKey {
    VideoMode mode = VideoMode::text;
    uint64_t text_generation = 0;
    uint64_t vga_generation = 0;
    bool cursor_drawn = false;
    bool operator==(const FrameKey&) const = default;
};
FrameKey frame_key(const TextScreen& text, const Vga& vga, bool blink_on);

// Draws the screen the VGA shows into `image` (resized to the mode's size). In text mode each
// cell is its glyph in the attribute's foreground (bits 0-3) on its background (bits 4-6), in the
// 16 standard colours; the cursor, when visible and `blink_on`, is an underline two scan lines
// high in the cell's foreground colour near the bottom of the cell, where a VGA draws it.
void render_screen(const TextScreen& text, const Vga& vga, const ConsoleFonts& fonts, bool blink_on,
                   Image& image);

}  // namespace pc::picture
