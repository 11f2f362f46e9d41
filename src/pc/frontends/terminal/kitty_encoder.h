#pragma once
// The picture (pixel_picture.h) through kitty's graphics protocol: the palette expanded to RGB,
// zlib-compressed (o=z), base64 in chunks of at most 4096 bytes, as one image with one placement
// at the terminal's top-left corner. A changed picture is sent again under the same image and
// placement ids, which replaces both in place, so the terminal keeps one image whatever the
// number of frames; an unchanged one sends nothing. The cursor stays where it was (C=1) and the
// terminal answers nothing (q=2).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/frontends/terminal/terminal_grid.h"

namespace pc {

class KittyEncoder {
public:
    static constexpr size_t max_chunk = 4096;
    static constexpr int image_id = 1;
    // Deletes every image this program placed and frees its data.
    static constexpr std::string_view delete_images = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

    const std::string& encode(std::span<const uint8_t> picture, int width, int height,
                              const std::array<Rgb8, 256>& palette);
    void invalidate() { whole_ = true; }

private:
    bool whole_ = true;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> drawn_;
    std::array<Rgb8, 256> drawn_palette_{};
    std::vector<uint8_t> rgb_;
    std::string out_;
};

// RFC 4648 base64, with padding.
std::string base64(std::span<const uint8_t> bytes);

}  // namespace pc
