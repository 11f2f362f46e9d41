/*
 * Turns a picture of palette indices into terminal escape text, sending only the text-row strips
 * that differ from what was last drawn. The encoder keeps the last indices, palette and size;
 * encode compares each strip with them, and a differing strip is expanded to RGB, compressed, put
 * into base64 and appended to the output. That state is replaced once the last strip has been
 * handled, so one call compares with one earlier picture throughout. The returned string is a
 * member that the next call overwrites.
 */
#include "pc/frontends/terminal/kitty_encoder.h"

#include <algorithm>
#include <stdexcept>
#include <zlib.h>

namespace pc {
namespace {

// Fast over small: a frame goes out at up to 60 a second, and a VGA picture's runs compress
// well at the lowest level already.
constexpr int compression_level = 1;

std::vector<uint8_t> deflate_bytes(std::span<const uint8_t> bytes) {
    // compressBound gives the worst-case length, so compress2 has room even for pixels that do not
    // compress; compress2 then puts the real length in `size`.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), compression_level) != Z_OK) {
        throw std::runtime_error("zlib could not compress a picture");
    }
    out.resize(size);
    return out;
}

}  // namespace

std::string base64(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (const int shift : {18, 12, 6, 0}) out += digits[(v >> shift) & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, set at the top of the 24 bits as if zeros followed: the
        // single byte 0x4D gives digits 19 and 16, hence "TQ==".
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += rest == 2 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool KittyEncoder::strip_changed(std::span<const uint8_t> picture, int width, int first_row, int end_row,
                                 const std::array<bool, 256>& recoloured) const {
    const size_t from = static_cast<size_t>(first_row) * static_cast<size_t>(width);
    const size_t to = static_cast<size_t>(end_row) * static_cast<size_t>(width);
    for (size_t i = from; i < to; ++i) {
        // Testing the new index is enough for colours: if the old index differs, the first test
        // has already answered.
        if (picture[i] != drawn_[i] || recoloured[picture[i]]) return true;
    }
    return false;
}

void KittyEncoder::send_strip(int row, int width, int first_row, int end_row, std::span<const uint8_t> picture,
                              const std::array<Rgb8, 256>& palette) {
    const size_t from = static_cast<size_t>(first_row) * static_cast<size_t>(width);
    const size_t to = static_cast<size_t>(end_row) * static_cast<size_t>(width);
    rgb_.resize((to - from) * 3);
    uint8_t* at = rgb_.data();
    for (size_t i = from; i < to; ++i) {
        const Rgb8 colour = palette[picture[i]];
        *at++ = colour.red;
        *at++ = colour.green;
        *at++ = colour.blue;
    }
    const std::string data = base64(deflate_bytes(rgb_));
    out_ += "\x1b[" + std::to_string(row + 1) + ";1H";
    // The chunks are slices of one base64 text, and only the first carries the image's keys. 10000
    // characters go out as 4096, 4096 and 1808, marked m=1, m=1, m=0.
    for (size_t chunk = 0; chunk < data.size() || chunk == 0; chunk += max_chunk) {
        out_ += "\x1b_G";
        if (chunk == 0) {
            out_ += "a=T,f=24,o=z,q=2,C=1,i=" + std::to_string(row + 1) + ",p=1,s=" + std::to_string(width) +
                    ",v=" + std::to_string(end_row - first_row) + ",";
        }
        out_ += chunk + max_chunk >= data.size() ? "m=0;" : "m=1;";
        out_.append(data, chunk, max_chunk);
        out_ += "\x1b\\";
    }
}

const std::string& KittyEncoder::encode(std::span<const uint8_t> picture, int width, int height,
                                        const std::array<Rgb8, 256>& palette, int cell_height) {
    out_.clear();
    if (width <= 0 || height <= 0 || picture.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return out_;
    }
    cell_height = std::max(1, cell_height);
    // A new size must force a full send: strip_changed indexes drawn_ with the new picture's
    // positions, and the short circuit below keeps it from running then.
    const bool whole = whole_ || width != width_ || height != height_;
    std::array<bool, 256> recoloured{};
    for (size_t i = 0; i < 256; ++i) recoloured[i] = !(palette[i] == drawn_palette_[i]);
    for (int row = 0; row * cell_height < height; ++row) {
        const int first_row = row * cell_height;
        const int end_row = std::min(height, first_row + cell_height);
        if (whole || strip_changed(picture, width, first_row, end_row, recoloured)) {
            send_strip(row, width, first_row, end_row, picture, palette);
        }
    }
    drawn_.assign(picture.begin(), picture.end());
    drawn_palette_ = palette;
    width_ = width;
    height_ = height;
    whole_ = false;
    return out_;
}

}  // namespace pc
