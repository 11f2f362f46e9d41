#include "pc/frontends/terminal/kitty_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace pc {
namespace {

// Fast over small: a frame goes out at up to 60 a second, and a VGA picture's runs compress
// well at the lowest level already.
constexpr int compression_level = 1;

std::vector<uint8_t> deflate_bytes(std::span<const uint8_t> bytes) {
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
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (rest == 2) v |= uint32_t{bytes[i + 1]} << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += rest == 2 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

const std::string& KittyEncoder::encode(std::span<const uint8_t> picture, int width, int height,
                                        const std::array<Rgb8, 256>& palette) {
    out_.clear();
    if (width <= 0 || height <= 0 || picture.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return out_;
    }
    const bool same = !whole_ && width == width_ && height == height_ && palette == drawn_palette_ &&
                      std::ranges::equal(picture, drawn_);
    if (same) return out_;
    rgb_.resize(picture.size() * 3);
    uint8_t* at = rgb_.data();
    for (const uint8_t index : picture) {
        const Rgb8 colour = palette[index];
        *at++ = colour.red;
        *at++ = colour.green;
        *at++ = colour.blue;
    }
    const std::string data = base64(deflate_bytes(rgb_));
    for (size_t from = 0; from < data.size() || from == 0; from += max_chunk) {
        const bool last = from + max_chunk >= data.size();
        out_ += "\x1b_G";
        if (from == 0) {
            out_ += "a=T,f=24,o=z,q=2,C=1,i=" + std::to_string(image_id) + ",p=1,s=" + std::to_string(width) +
                    ",v=" + std::to_string(height) + ",";
        }
        out_ += last ? "m=0;" : "m=1;";
        out_.append(data, from, max_chunk);
        out_ += "\x1b\\";
    }
    drawn_.assign(picture.begin(), picture.end());
    drawn_palette_ = palette;
    width_ = width;
    height_ = height;
    whole_ = false;
    return out_;
}

}  // namespace pc
