// ZRLE as a server writes it at 8 bits a pixel: tiles of 64x64 in the forms a test picks, through
// one deflate stream, each rectangle ended by a sync flush.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/encoders.h"
#include "support/rfb_messages.h"

namespace test_support {
namespace {

// Turns a picture into the payload of a ZRLE rectangle: it cuts the pixels into tiles, writes each
// in the form a callback picks by tile index, deflates the result and puts the compressed size in
// front. The tile helpers keep no state, but one deflate stream lives as long as the encoder, so
// later output may refer back to earlier input. A reader must therefore inflate an encoder's
// results in the order they were made, with one inflate stream.
constexpr int tile_size = 64;

// The tile's pixel values in order of first appearance.
std::vector<uint8_t> palette_of(const picture& tile) {
    std::vector<uint8_t> out;
    for (const char p : tile.pixels) {
        const auto value = static_cast<uint8_t>(p);
        if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
    }
    return out;
}

size_t index_in(const std::vector<uint8_t>& palette, char pixel) {
    // The cast matters where char is signed: a pixel of 0xFF would compare as -1 and never match
    // 255. A value absent from the palette gives palette.size(), so callers pass the palette built
    // from the same tile.
    return static_cast<size_t>(std::find(palette.begin(), palette.end(), static_cast<uint8_t>(pixel)) - palette.begin());
}

// Runs of equal pixels in the tile's order, across its rows.
std::vector<std::pair<uint8_t, size_t>> runs_of(const picture& tile) {
    std::vector<std::pair<uint8_t, size_t>> out;
    for (const char p : tile.pixels) {
        const auto value = static_cast<uint8_t>(p);
        if (!out.empty() && out.back().first == value) {
            ++out.back().second;
        } else {
            out.emplace_back(value, 1);
        }
    }
    return out;
}

std::string packed_palette_tile(const picture& tile, const std::vector<uint8_t>& palette) {
    std::string out(1, static_cast<char>(palette.size()));
    for (const uint8_t value : palette) out += static_cast<char>(value);
    // 2 values take 1 bit, 3 or 4 take 2, and 5 to 16 take 4. Each width divides 8, so the count
    // below lands exactly on 8 and no index straddles two bytes.
    const int bits = palette.size() == 2 ? 1 : palette.size() <= 4 ? 2 : 4;
    for (int y = 0; y < tile.height; ++y) {
        uint8_t byte = 0;
        int used = 0;
        for (int x = 0; x < tile.width; ++x) {
            // Earlier pixels end up in the higher bits: 2-bit indexes 1, 0, 2, 3 give 0x4B.
            byte = static_cast<uint8_t>(byte << bits | index_in(palette, static_cast<char>(tile.at(x, y))));
            used += bits;
            if (used == 8) {
                out += static_cast<char>(byte);
                byte = 0;
                used = 0;
            }
        }
        // Rows start on a fresh byte, so a partial one is padded with low zero bits: three 1-bit
        // indexes 1, 0, 1 become 0xA0.
        if (used > 0) out += static_cast<char>(byte << (8 - used));
    }
    return out;
}

std::string encode_tile(const picture& tile, zrle_tile_form form) {
    const std::vector<uint8_t> palette = palette_of(tile);
    std::string out;
    switch (form) {
        case zrle_tile_form::raw:
            return '\0' + tile.pixels;
        case zrle_tile_form::solid:
            EXPECT_EQ(palette.size(), 1u) << "a solid tile has one pixel value";
            return std::string(1, '\1') + static_cast<char>(palette[0]);
        case zrle_tile_form::packed_palette:
            EXPECT_TRUE(palette.size() >= 2 && palette.size() <= 16) << "a packed palette holds 2 to 16 values";
            return packed_palette_tile(tile, palette);
        case zrle_tile_form::plain_runs:
            out = static_cast<char>(128);
            for (const auto& [value, length] : runs_of(tile)) out += static_cast<char>(value) + zrle_run_length(length);
            return out;
        case zrle_tile_form::palette_runs:
            EXPECT_TRUE(palette.size() >= 2 && palette.size() <= 127) << "a run palette holds 2 to 127 values";
            out = static_cast<char>(128 + palette.size());
            for (const uint8_t value : palette) out += static_cast<char>(value);
            for (const auto& [value, length] : runs_of(tile)) {
                const size_t index = index_in(palette, static_cast<char>(value));
                // Indexes stay below 127, which leaves the top bit free to say that a length
                // follows. Index 3 alone is 0x03; a run of five is 0x83 0x04.
                if (length == 1) {
                    out += static_cast<char>(index);
                } else {
                    out += static_cast<char>(128 | index) + zrle_run_length(length);
                }
            }
            return out;
    }
    return out;
}

}  // namespace

struct zrle_encoder::stream {
    // Zeroed because deflateInit reads the allocator fields, where null selects zlib's own.
    z_stream z{};
    stream() { deflateInit(&z, Z_DEFAULT_COMPRESSION); }
    ~stream() { deflateEnd(&z); }
};

zrle_encoder::zrle_encoder() : stream_(std::make_unique<stream>()) {}
zrle_encoder::~zrle_encoder() = default;

// Length must be at least 1, as length - 1 would wrap at 0. The bytes add up to length - 1, and
// one below 255 ends them: 255 gives 0xFE, 256 gives 0xFF 0x00.
std::string zrle_run_length(size_t length) {
    std::string out((length - 1) / 255, '\xFF');
    out += static_cast<char>((length - 1) % 255);
    return out;
}

std::string zrle_encoder::tiles(const picture& pixels, const std::function<zrle_tile_form(size_t)>& form_of) {
    std::string out;
    size_t index = 0;
    for (int y = 0; y < pixels.height; y += tile_size) {
        for (int x = 0; x < pixels.width; x += tile_size, ++index) {
            // Tiles at the right and bottom edges are clipped: a width of 100 gives tiles of 64
            // and 36.
            const picture tile =
                pixels.part(x, y, std::min(tile_size, pixels.width - x), std::min(tile_size, pixels.height - y));
            out += encode_tile(tile, form_of(index));
        }
    }
    return out;
}

std::string zrle_encoder::compress(const std::string& inflated) {
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(inflated.data()));
    z.avail_in = static_cast<uInt>(inflated.size());
    std::string out;
    std::array<char, 16384> room;
    // A full buffer may mean output is still pending, so the loop ends only when deflate leaves
    // room to spare.
    do {
        z.next_out = reinterpret_cast<Bytef*>(room.data());
        z.avail_out = static_cast<uInt>(room.size());
        EXPECT_NE(deflate(&z, Z_SYNC_FLUSH), Z_STREAM_ERROR);
        out.append(room.data(), room.size() - z.avail_out);
    } while (z.avail_out == 0);
    return out;
}

std::string zrle_encoder::data(const picture& pixels, const std::function<zrle_tile_form(size_t)>& form_of) {
    const std::string compressed = compress(tiles(pixels, form_of));
    return be32(static_cast<uint32_t>(compressed.size())) + compressed;
}

}  // namespace test_support
