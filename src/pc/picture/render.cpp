/*
 * Draws the emulated screen into an image, taking the text or the pixel route by the VGA's mode.
 * Both routes size the image, convert their palette to ARGB once, and then look colours up per
 * pixel. Text cells are drawn first and the cursor over them. The blink state is passed in, so the
 * same value should go to the frame key and to the drawing for the key to describe the image.
 */
#include "pc/picture/render.h"

#include <algorithm>
#include <array>

namespace pc::picture {

namespace {

// 80 columns of 8 pixels make 640; 25 rows of 16 lines and 50 rows of 8 both make 400.
constexpr int text_width_px = 640;
constexpr int text_height_px = 400;
constexpr int glyph_width_px = 8;

// Pixels kept from an earlier frame are not cleared, so the drawing has to overwrite them.
void resize(Image& image, int width, int height) {
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

// The VGA BIOS puts the cursor on scan lines 13-14 of a 16-line cell and 6-7 of an 8-line cell.
int cursor_first_line(int glyph_height) { return glyph_height == 16 ? 13 : glyph_height - 2; }

void render_text(const TextScreen& text, const ConsoleFonts& fonts, bool blink_on, Image& image) {
    resize(image, text_width_px, text_height_px);
    const GlyphFace& face = text.rows() > 25 ? fonts.face_8x8 : fonts.face_8x16;
    const int glyph_height = face.height();
    std::array<uint32_t, 16> colours{};
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = to_argb(standard_colours[i]);

    // Caps the rows at what fits the image, 25 or 50 for the two faces, so that no cell is written
    // past its end.
    const int rows = std::min(text.rows(), text_height_px / glyph_height);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= TextScreen::columns; ++column) {
            const Cell& cell = text.cell(row, column);
            const uint32_t foreground = colours[cell.attribute & 0x0F];
            // Attribute 0x1F gives foreground 15 on background 1. Bit 7 is masked off, so 0x9F
            // looks the same.
            const uint32_t background = colours[(cell.attribute >> 4) & 0x07];
            const auto glyph = face.glyph(cell.character);
            // Rows and columns count from 1: with 16-line glyphs, row 2, column 3 starts at pixel
            // 16 * 640 + 16 = 10256.
            uint32_t* top_left = image.pixels.data() +
                                 static_cast<size_t>((row - 1) * glyph_height) * text_width_px +
                                 static_cast<size_t>((column - 1) * glyph_width_px);
            for (int line = 0; line < glyph_height; ++line) {
                const uint8_t bits = glyph[static_cast<size_t>(line)];
                uint32_t* out = top_left + static_cast<size_t>(line) * text_width_px;
                for (int x = 0; x < glyph_width_px; ++x) {
                    out[x] = (bits & (0x80 >> x)) ? foreground : background;
                }
            }
        }
    }

    // A cursor below the last drawn row is skipped, as its lines would fall outside the image.
    if (!text.cursor_visible() || !blink_on || text.cursor_row() > rows) return;
    const Cell& under = text.cell(text.cursor_row(), text.cursor_column());
    const uint32_t colour = colours[under.attribute & 0x0F];
    const int first = cursor_first_line(glyph_height);
    for (int line = first; line < first + 2; ++line) {
        uint32_t* out = image.pixels.data() +
                        static_cast<size_t>((text.cursor_row() - 1) * glyph_height + line) * text_width_px +
                        static_cast<size_t>((text.cursor_column() - 1) * glyph_width_px);
        for (int x = 0; x < glyph_width_px; ++x) out[x] = colour;
    }
}

void render_pixels(const Vga& vga, Image& image) {
    resize(image, vga.width(), vga.height());
    std::array<uint32_t, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = to_argb(vga.palette()[i]);
    const auto pixels = vga.pixels();
    // Stops at the shorter of the two buffers, so neither is overrun if their sizes differ.
    for (size_t i = 0; i < image.pixels.size() && i < pixels.size(); ++i) {
        image.pixels[i] = colours[pixels[i]];
    }
}

}  // namespace

// With a 500 ms period, 1200 ms leaves 200 and shows the cursor, while 1300 ms leaves 300 and
// hides it.
bool cursor_blink_on(std::chrono::steady_clock::duration since) {
    return since % cursor_blink_period < cursor_blink_period / 2;
}

// The generation of the source not being shown stays 0, so changes there do not alter the key.
// Likewise, blinking alters it only in text mode with a visible cursor.
FrameKey frame_key(const TextScreen& text, const Vga& vga, bool blink_on) {
    FrameKey key;
    key.mode = vga.mode();
    if (vga.mode() == VideoMode::text) {
        key.text_generation = text.generation();
        key.cursor_drawn = text.cursor_visible() && blink_on;
    } else {
        key.vga_generation = vga.generation();
    }
    return key;
}

void render_screen(const TextScreen& text, const Vga& vga, const ConsoleFonts& fonts, bool blink_on,
                   Image& image) {
    if (vga.mode() == VideoMode::text) {
        render_text(text, fonts, blink_on, image);
    } else {
        render_pixels(vga, image);
    }
}

}  // namespace pc::picture
