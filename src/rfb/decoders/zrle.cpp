// ZRLE: a 32-bit length, then that many bytes of the connection's zlib stream, which inflate to
// the rectangle's tiles of 64x64 pixels, left to right and top to bottom. Each tile begins with its
// sub-encoding: raw pixels, one solid pixel, a palette of 2 to 16 pixels with packed indices,
// runs of pixels, or a palette of 2 to 127 pixels with runs of indices. Pixels are one byte (8 bits
// a pixel is its own compact form). A tile is drawn a row at a time as its data is inflated, solid
// tiles at once.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "rfb/decoders/decoders.h"
#include "rfb/decoders/tiles.h"
#include "rfb/decoders/zrle_data.h"
#include "rfb/protocol_error.h"
#include "rfb/receive_buffer.h"
#include "rfb/screen_sink.h"
#include "rfb/session.h"

namespace rfb {
namespace {

constexpr int32_t tile_size = 64;

// Tile sub-encodings.
constexpr uint8_t tile_raw = 0;
constexpr uint8_t tile_solid = 1;
constexpr uint8_t largest_packed_palette = 16;
constexpr uint8_t tile_plain_runs = 128;
constexpr uint8_t palette_runs_base = 128;  // 130 to 255: a palette of (value - 128) pixels
constexpr uint8_t flag_run = 128;           // in palette runs: a run length follows the index

using palette = std::array<uint8_t, 127>;

[[noreturn]] void index_past_palette() {
    throw protocol_error("The server sent a ZRLE palette index past the tile's palette.");
}

[[noreturn]] void run_past_tile() {
    throw protocol_error("The server sent a ZRLE run that goes past the end of its tile.");
}

// The tile's pixels in order, gathered a row at a time: each row is drawn once whole.
class tile_rows {
public:
    tile_rows(rfb::session& session, const tile& at) : session_(session), at_(at), left_(at.width * at.height) {}

    int32_t pixels_left() const { return left_; }

    // `count` pixels of one value; the caller keeps them within the tile.
    void put_run(uint8_t pixel, int32_t count) {
        left_ -= count;
        // Runs are mostly a few pixels: eight at a time, the last eight reaching past the run into
        // the row's slack (what lies past the run is written again before the row is drawn).
        const uint64_t eight = pixel * uint64_t{0x0101010101010101};
        while (count > 0) {
            const int32_t piece = std::min(count, at_.width - column_);
            for (int32_t i = 0; i < piece; i += 8) std::memcpy(pixels_.data() + column_ + i, &eight, 8);
            column_ += piece;
            count -= piece;
            if (column_ == at_.width) draw_row();
        }
    }
    void put(uint8_t pixel) {
        --left_;
        pixels_[static_cast<size_t>(column_++)] = static_cast<char>(pixel);
        if (column_ == at_.width) draw_row();
    }

private:
    void draw_row() {
        draw_pixel_run(session_, at_.x, at_.y + row_, std::string_view(pixels_.data(), static_cast<size_t>(at_.width)));
        column_ = 0;
        ++row_;
    }

    rfb::session& session_;
    tile at_;
    std::array<char, tile_size + 8> pixels_{};  // a row, and slack for put_run
    int32_t left_;
    int32_t row_ = 0;
    int32_t column_ = 0;
};

bool read_palette(zrle_data& data, size_t size, palette& colours) {
    if (!data.need(size)) return false;
    std::copy_n(data.bytes(), size, colours.begin());
    data.take(size);
    return true;
}

bool decode_raw_tile(zrle_data& data, const tile& at) {
    const auto width = static_cast<size_t>(at.width);
    for (int32_t row = 0; row < at.height; ++row) {
        if (!data.need(width)) return false;
        draw_pixel_run(data.session(), at.x, at.y + row, std::string_view(reinterpret_cast<const char*>(data.bytes()), width));
        data.take(width);
    }
    return true;
}

bool decode_solid_tile(zrle_data& data, const tile& at) {
    if (!data.need(1)) return false;
    fill_rectangle(data.session(), at.x, at.y, at.width, at.height, data.at(0));
    data.take(1);
    return true;
}

// One row of `width` indices of `bits` (1, 2 or 4) each, the first in a byte's high bits, as
// their palette's pixels into `out`. False when an index lies past the palette's `size`.
template <int bits>
bool unpack_row(const uint8_t* packed, int32_t width, const palette& colours, size_t size, char* out) {
    constexpr int32_t per_byte = 8 / bits;
    constexpr unsigned mask = (1u << bits) - 1;
    bool past = false;
    const auto one = [&](unsigned index, int32_t at) {
        past |= index >= size;
        out[at] = static_cast<char>(colours[index]);
    };
    int32_t i = 0;
    for (; i + per_byte <= width; i += per_byte) {
        const unsigned byte = *packed++;
#pragma GCC unroll 8
        for (int32_t k = 0; k < per_byte; ++k) one((byte >> (8 - bits * (k + 1))) & mask, i + k);
    }
    for (int32_t k = 0; i < width; ++i, ++k) one((*packed >> (8 - bits * (k + 1))) & mask, i);
    return !past;
}

// Indices of 1, 2 or 4 bits, the first in a byte's high bits, each row starting on a new byte.
bool decode_packed_palette_tile(zrle_data& data, const tile& at, size_t size) {
    palette colours{};
    if (!read_palette(data, size, colours)) return false;
    const int bits = size == 2 ? 1 : size <= 4 ? 2 : 4;
    const auto row_bytes = static_cast<size_t>((at.width * bits + 7) / 8);
    std::array<char, tile_size> pixels;
    for (int32_t row = 0; row < at.height; ++row) {
        if (!data.need(row_bytes)) return false;
        const bool within = bits == 1   ? unpack_row<1>(data.bytes(), at.width, colours, size, pixels.data())
                            : bits == 2 ? unpack_row<2>(data.bytes(), at.width, colours, size, pixels.data())
                                        : unpack_row<4>(data.bytes(), at.width, colours, size, pixels.data());
        if (!within) index_past_palette();
        draw_pixel_run(data.session(), at.x, at.y + row, std::string_view(pixels.data(), static_cast<size_t>(at.width)));
        data.take(row_bytes);
    }
    return true;
}

// A run's length: bytes of 255 each add 255, the first byte below 255 ends it, plus 1. Ends the
// session as soon as it passes what is left of the tile, so a server's endless 255s cost nothing.
bool read_run_length(zrle_data& data, int32_t pixels_left, int32_t& length) {
    int32_t total = 1;
    for (;;) {
        if (!data.need(1)) return false;
        const uint8_t part = data.at(0);
        data.take(1);
        total += part;
        if (total > pixels_left) run_past_tile();
        if (part != 255) break;
    }
    length = total;
    return true;
}

// Pairs of a pixel and a run length, until the tile is full.
bool decode_plain_runs_tile(zrle_data& data, const tile& at) {
    tile_rows rows(data.session(), at);
    while (rows.pixels_left() > 0) {
        if (!data.need(1)) return false;
        const uint8_t pixel = data.at(0);
        data.take(1);
        int32_t length = 0;
        if (!read_run_length(data, rows.pixels_left(), length)) return false;
        rows.put_run(pixel, length);
    }
    return true;
}

// Palette indices, each one pixel, or with its high bit set followed by a run length.
bool decode_palette_runs_tile(zrle_data& data, const tile& at, size_t size) {
    palette colours{};
    if (!read_palette(data, size, colours)) return false;
    tile_rows rows(data.session(), at);
    while (rows.pixels_left() > 0) {
        if (!data.need(1)) return false;
        const uint8_t entry = data.at(0);
        data.take(1);
        const auto index = static_cast<uint8_t>(entry & ~flag_run);
        if (index >= size) index_past_palette();
        // Most entries of a busy tile are single pixels.
        if ((entry & flag_run) == 0) {
            rows.put(colours[index]);
            continue;
        }
        int32_t length = 0;
        if (!read_run_length(data, rows.pixels_left(), length)) return false;
        rows.put_run(colours[index], length);
    }
    return true;
}

bool decode_tile(zrle_data& data, const tile& at) {
    if (!data.need(1)) return false;
    const uint8_t sub_encoding = data.at(0);
    data.take(1);
    if (sub_encoding == tile_raw) return decode_raw_tile(data, at);
    if (sub_encoding == tile_solid) return decode_solid_tile(data, at);
    if (sub_encoding <= largest_packed_palette) return decode_packed_palette_tile(data, at, sub_encoding);
    if (sub_encoding == tile_plain_runs) return decode_plain_runs_tile(data, at);
    if (sub_encoding >= palette_runs_base + 2) {
        return decode_palette_runs_tile(data, at, sub_encoding - palette_runs_base);
    }
    throw protocol_error("The server sent a ZRLE tile of sub-encoding " + std::to_string(sub_encoding) +
                                 ", which does not exist.");
}

}  // namespace

bool decode_zrle(session& session, const rectangle& area) {
    constexpr size_t length_size = 4;
    if (!wait_for_bytes(session, length_size)) return false;
    zrle_data data(session, field32(session, 0));
    session.receive_buffer.remove_front(length_size);
    if (!for_each_tile(area, tile_size, [&data](const tile& at) { return decode_tile(data, at); })) return false;
    return data.finish();
}

}  // namespace rfb
