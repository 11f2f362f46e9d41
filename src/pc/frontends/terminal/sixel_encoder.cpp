/*
 * Turns a picture of palette indices into sixel images that cover only the rows that changed. Each
 * encode call first maps the indices to colour registers, then marks the rows whose registers or
 * register colours differ from the last drawing, and writes nearby marked rows as one image made
 * of six-row bands. Bands are built one register at a time, each overlaid on the same six rows.
 * The register picture and its colours become the reference for the next call once the output is
 * complete, and the returned string lasts until that call.
 */
#include "pc/frontends/terminal/sixel_encoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "pc/frontends/terminal/screen_compositor.h"
#include "pc/vga.h"

namespace pc {
namespace {

constexpr int band_rows = 6;
// Changed rows closer than this go into one image: an image's own bytes (its start, its colours)
// cost more than a few unchanged rows.
constexpr int merge_gap = 2 * band_rows;
// P1 0, P2 1 (pixels not set stay as they were), P3 0; then 1:1 pixels.
constexpr std::string_view image_start = "\x1bP0;1;0q\"1;1";
constexpr std::string_view image_end = "\x1b\\";

void append_number(std::string& out, int value) {
    // Twelve characters hold the longest int, a sign and ten digits. to_chars writes no
    // terminator, so the end comes from its result.
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// `count` sixels of one value, run-length coded where that is shorter.
void append_run(std::string& out, char sixel, int count) {
    // Four is the first count where coding saves a byte: "!4~" against "~~~~". A count of 0
    // appends nothing, which encode_band relies on for its first, empty run.
    if (count >= 4) {
        out += '!';
        append_number(out, count);
        out += sixel;
    } else {
        out.append(static_cast<size_t>(count), sixel);
    }
}

// A component as a sixel colour takes it: percent, nearest.
int percent(uint8_t component) {
    return static_cast<int>(std::lround(component * 100.0 / 255.0));
}

// What a terminal with `registers` registers draws a picture in that does not fit them.
std::vector<Rgb8> fixed_colours(int registers) {
    std::vector<Rgb8> colours;
    if (registers < 64) {
        for (size_t i = 0; i < 16 && static_cast<int>(i) < registers; ++i) colours.push_back(to_rgb8(standard_colours[i]));
        return colours;
    }
    // The largest colour cube that fits: 256 registers give 6 levels (216 colours), 64 give 4. At
    // least 4 levels are reached here, so the division by levels - 1 is sound.
    int levels = 1;
    while ((levels + 1) * (levels + 1) * (levels + 1) <= std::min(registers, 256)) ++levels;
    for (int r = 0; r < levels; ++r) {
        for (int g = 0; g < levels; ++g) {
            for (int b = 0; b < levels; ++b) {
                const auto level = [levels](int n) { return static_cast<uint8_t>(n * 255 / (levels - 1)); };
                colours.push_back({level(r), level(g), level(b)});
            }
        }
    }
    return colours;
}

// Smallest squared RGB distance, the earlier choice winning a tie. The fixed sets hold at most 216
// colours, so the index fits a byte.
uint8_t nearest(Rgb8 colour, const std::vector<Rgb8>& choices) {
    size_t best = 0;
    long best_distance = -1;
    for (size_t i = 0; i < choices.size(); ++i) {
        const long dr = colour.red - choices[i].red;
        const long dg = colour.green - choices[i].green;
        const long db = colour.blue - choices[i].blue;
        const long distance = dr * dr + dg * dg + db * db;
        if (best_distance < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return static_cast<uint8_t>(best);
}

}  // namespace

// Zero or less counts as 256 registers, which any byte index fits. The minimum of 2 keeps
// fixed_colours from returning an empty list.
SixelEncoder::SixelEncoder(int colour_registers)
    : registers_(colour_registers <= 0 ? 256 : std::max(2, colour_registers)) {}

void SixelEncoder::map_registers(std::span<const uint8_t> picture, const std::array<Rgb8, 256>& palette) {
    const uint8_t highest = picture.empty() ? 0 : *std::ranges::max_element(picture);
    // The highest index decides, not the number of colours in use, because without approximation
    // the register number is the index itself. A picture using only index 200 is therefore
    // approximated on 16 registers.
    approximates_ = highest >= registers_;
    if (!approximates_) {
        for (size_t i = 0; i < 256; ++i) {
            register_of_[i] = static_cast<uint8_t>(i);
            register_colour_[i] = palette[i];
        }
    } else {
        const std::vector<Rgb8> choices = fixed_colours(registers_);
        // Registers past the fixed colours are reset, so leftovers from an earlier palette do not
        // show up as colour changes.
        register_colour_ = {};
        std::copy(choices.begin(), choices.end(), register_colour_.begin());
        for (size_t i = 0; i < 256; ++i) register_of_[i] = nearest(palette[i], choices);
    }
    registers_now_.resize(picture.size());
    for (size_t i = 0; i < picture.size(); ++i) registers_now_[i] = register_of_[picture[i]];
}

void SixelEncoder::mark_changed_rows(int width, int height) {
    changed_row_.assign(static_cast<size_t>(height), whole_);
    // Must return before the comparison: after a size change drawn_ does not match the new
    // dimensions.
    if (whole_) return;
    std::array<bool, 256> recoloured{};
    // Register colours are compared, not palette entries. While approximating, a palette change
    // that leaves each used index at the same nearest colour sends nothing.
    for (size_t r = 0; r < 256; ++r) recoloured[r] = !(register_colour_[r] == drawn_colour_[r]);
    for (int y = 0; y < height; ++y) {
        const size_t start = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (size_t i = start; i < start + static_cast<size_t>(width); ++i) {
            if (registers_now_[i] != drawn_[i] || recoloured[registers_now_[i]]) {
                changed_row_[static_cast<size_t>(y)] = true;
                break;
            }
        }
    }
}

const std::string& SixelEncoder::encode(std::span<const uint8_t> picture, int width, int height,
                                        const std::array<Rgb8, 256>& palette, int cell_height) {
    out_.clear();
    if (width <= 0 || height <= 0 || picture.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return out_;
    }
    if (width != width_ || height != height_) whole_ = true;
    map_registers(picture, palette);
    mark_changed_rows(width, height);
    for (int y = 0; y < height;) {
        if (!changed_row_[static_cast<size_t>(y)]) {
            ++y;
            continue;
        }
        int last = y;
        // `last` advances with each changed row found, so the gap is measured from the latest one.
        // Changed rows 10 and 22 share an image; 10 and 23 do not.
        for (int row = y + 1; row < height && row - last <= merge_gap; ++row) {
            if (changed_row_[static_cast<size_t>(row)]) last = row;
        }
        const int end = last + 1;
        encode_run(y, end, width, height, std::max(1, cell_height));
        y = end;
    }
    // The swap makes this picture the reference without copying; the old buffer is overwritten in
    // full by the next map_registers.
    drawn_.swap(registers_now_);
    drawn_colour_ = register_colour_;
    width_ = width;
    height_ = height;
    whole_ = false;
    return out_;
}

void SixelEncoder::encode_run(int first_row, int end_row, int width, int height, int cell_height) {
    // An image can start only at a text row, and its bands step by six pixels, so the start is
    // rounded down to both. For rows 50 to 59 with 20-pixel cells, the image starts at 40, skips
    // one band and draws three from 46, reaching row 63. The unchanged rows this takes in are
    // redrawn with their current pixels.
    const int text_row = first_row / cell_height;
    const int top = text_row * cell_height;
    const int empty_bands = (first_row - top) / band_rows;
    const int bands_top = top + empty_bands * band_rows;
    const int bands = (end_row - bands_top + band_rows - 1) / band_rows;

    std::array<bool, 256> used{};
    const size_t from = static_cast<size_t>(bands_top) * static_cast<size_t>(width);
    const size_t to = static_cast<size_t>(std::min(height, bands_top + bands * band_rows)) * static_cast<size_t>(width);
    // Scans the same rows the bands will draw, including the extra ones from rounding, so that
    // each register they select has its colour defined in this image.
    for (size_t i = from; i < to; ++i) used[registers_now_[i]] = true;

    out_ += "\x1b[";
    append_number(out_, text_row + 1);
    out_ += ";1H";
    out_ += image_start;
    for (int r = 0; r < 256; ++r) {
        if (!used[static_cast<size_t>(r)]) continue;
        const Rgb8 colour = register_colour_[static_cast<size_t>(r)];
        out_ += '#';
        append_number(out_, r);
        out_ += ";2;";
        append_number(out_, percent(colour.red));
        out_ += ';';
        append_number(out_, percent(colour.green));
        out_ += ';';
        append_number(out_, percent(colour.blue));
    }
    // Each '-' moves down a band without setting pixels, so what is on the screen there stays.
    out_.append(static_cast<size_t>(empty_bands), '-');
    for (int band = 0; band < bands; ++band) {
        if (band > 0) out_ += '-';
        encode_band(bands_top + band * band_rows, width, height);
    }
    out_ += image_end;
}

void SixelEncoder::encode_band(int top, int width, int height) {
    std::array<bool, 256> seen{};
    std::vector<uint8_t> order;
    const int rows = std::min(band_rows, height - top);
    for (int x = 0; x < width; ++x) {
        for (int k = 0; k < rows; ++k) {
            const uint8_t r = registers_now_[static_cast<size_t>(top + k) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // Holds this register's columns in the band as pairs of x and row bits. A list is
            // cleared when its register is first met; those of absent registers may be stale, but
            // `order` keeps them from being read.
            auto& list = columns_[r];
            if (!seen[r]) {
                seen[r] = true;
                order.push_back(r);
                list.clear();
            }
            // Columns are scanned left to right, so an entry for this x can only be the last one.
            // A register in rows 0 and 2 of a column gets bits 1 | 4 = 5, sent as 'D'.
            if (!list.empty() && list.back().first == x) {
                list.back().second = static_cast<uint8_t>(list.back().second | (1u << k));
            } else {
                list.emplace_back(x, static_cast<uint8_t>(1u << k));
            }
        }
    }
    bool first = true;
    for (const uint8_t r : order) {
        // '$' returns to the left edge of the same band. Each pixel belongs to one register, so
        // the overlaid passes do not overwrite each other.
        if (!first) out_ += '$';
        first = false;
        out_ += '#';
        append_number(out_, r);
        int next_x = 0;
        char run_sixel = 0;
        int run = 0;
        for (const auto& [x, bits] : columns_[r]) {
            const char sixel = static_cast<char>('?' + bits);
            // A skipped column ends the run even if the sixel is the same, and the gap is filled
            // with '?', which sets no pixels. Full columns at x 0 to 4 and 10 become "!5~!5?~".
            if (x != next_x || sixel != run_sixel) {
                append_run(out_, run_sixel, run);
                if (x != next_x) append_run(out_, '?', x - next_x);
                run_sixel = sixel;
                run = 0;
            }
            ++run;
            next_x = x + 1;
        }
        // Writes the run still pending after the last entry; empty columns to its right need no
        // bytes.
        append_run(out_, run_sixel, run);
    }
}

}  // namespace pc
