#pragma once
// The picture (pixel_picture.h) through kitty's graphics protocol: the palette expanded to RGB,
// zlib-compressed (o=z), base64 in chunks of at most 4096 bytes. The picture is a stack of strips
// one text row tall, each its own image (id 1 for the top one, 2 below it, ...) placed at the
// start of its row; a strip whose pixels (or whose colours) changed is sent again under the same
// image and placement ids, which replaces it in place, so the terminal keeps one image per row
// whatever the number of frames, and a change sends only the rows it touches: the protocol's own
// way of editing part of an image (frame composition) is not in every terminal that speaks it.
// The cursor stays where it was (C=1) and the terminal answers nothing (q=2).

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
    // Deletes every image on the screen and frees its data: the program owns the screen while it
    // draws, and a fixed sequence is what a signal handler can send.
    static constexpr std::string_view delete_images = "\x1b_Ga=d,d=A,q=2\x1b\\";

    // The bytes that bring the terminal from the last picture to this one (width x height
    // indices, text rows `cell_height` pixels tall); empty when nothing changed.
    const std::string& encode(std::span<const uint8_t> picture, int width, int height,
                              const std::array<Rgb8, 256>& palette, int cell_height);
    void invalidate() { whole_ = true; }

private:
    bool strip_changed(std::span<const uint8_t> picture, int width, int first_row, int end_row,
                       const std::array<bool, 256>& recoloured) const;
    void send_strip(int row, int width, int first_row, int end_row, std::span<const uint8_t> picture,
                    const std::array<Rgb8, 256>& palette);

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
