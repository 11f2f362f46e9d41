#pragma once
// Encoders for test streams: a picture of 8-bit pixels as the data of an RRE, Hextile or ZRLE
// rectangle (what follows the 12-byte rectangle header), made the way a server could make it, with
// the choices a test needs to reach every sub-encoding. Written from the protocol, not from the
// client's decoders, so the two can be checked against each other.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace test_support {

// Pixels row after row, one byte each.
struct picture {
    uint16_t width = 0;
    uint16_t height = 0;
    std::string pixels;

    uint8_t at(int x, int y) const { return static_cast<uint8_t>(pixels[static_cast<size_t>(y) * width + x]); }
    // The part at (x, y) of that size.
    picture part(int x, int y, int part_width, int part_height) const;
};

// One subrectangle of a picture, in its coordinates.
struct subrectangle {
    uint8_t pixel;
    int x, y, width, height;
};

// The pixels other than `background` covered by rectangles of one pixel value each: every pixel
// not yet covered grows to the right as far as its value goes, then down as far as the whole row
// of it does.
std::vector<subrectangle> cover_with_subrectangles(const picture& pixels, uint8_t background);

// The most common pixel value (the lowest of equals).
uint8_t most_common_pixel(const picture& pixels);

// --- RRE -------------------------------------------------------------------------------------------

// The background (the most common pixel) and the subrectangles that cover the rest.
std::string rre_data(const picture& pixels);

// --- Hextile ---------------------------------------------------------------------------------------

// Each tile as a real encoder writes it: the tiles whose index (left to right, top to bottom, from
// 0) is in `raw_tiles` raw, every other one as its background (the most common pixel) and the
// subrectangles of the rest, in the foreground when they share one pixel value, else coloured.
// A background or foreground equal to the last one given is left out, as the protocol allows; a
// raw tile leaves both unknown, so the next tile gives them again. `tile_flags`, when given, gets
// the leading byte of every tile.
std::string hextile_data(const picture& pixels, const std::set<size_t>& raw_tiles = {},
                         std::set<uint8_t>* tile_flags = nullptr);

// --- ZRLE ------------------------------------------------------------------------------------------

enum class zrle_tile_form { raw, solid, packed_palette, plain_runs, palette_runs };

// A server's side of ZRLE: one deflate stream for the connection, so the rectangles of one encoder
// must be decoded in the order they were made.
class zrle_encoder {
public:
    zrle_encoder();
    ~zrle_encoder();
    zrle_encoder(const zrle_encoder&) = delete;
    zrle_encoder& operator=(const zrle_encoder&) = delete;

    // The tiles of the picture, inflated: each tile in the form `form_of(tile index)` gives it (a
    // palette holds the tile's pixel values in order of first appearance). A tile whose pixels
    // cannot take that form fails the test.
    static std::string tiles(const picture& pixels, const std::function<zrle_tile_form(size_t)>& form_of);
    // `inflated` through the stream, ended by a sync flush as servers end each rectangle.
    std::string compress(const std::string& inflated);
    // The rectangle's data: the length and the compressed tiles.
    std::string data(const picture& pixels, const std::function<zrle_tile_form(size_t)>& form_of);

private:
    struct stream;
    std::unique_ptr<stream> stream_;
};

// The bytes of a run length: length - 1 as bytes of 255 and a last byte below 255.
std::string zrle_run_length(size_t length);

// A deflate block that stores nothing (as a sync flush writes it), valid wherever the stream is at
// a byte boundary: after a sync flush.
inline const std::string empty_stored_block("\x00\x00\x00\xFF\xFF", 5);

}  // namespace test_support
