#pragma once
// The picture vnc_test_server shows, as functions, so a test can compute the expected pixel at any
// point instead of storing a copy of the screen.
//
// The picture is defined by the 8-bit colour-map index of every pixel, because that is what an
// 8-bit colour-mapped client (the kind this project builds) receives. For a screen of
// width x height pixels, with integer division throughout:
//
//   rows 0 .. height/2 - 1              eight vertical colour bars, bar = x * 8 / width, in the order
//                                       white 255, yellow 63, cyan 248, green 56, magenta 199,
//                                       red 7, blue 192, black 0 (the index of each bar)
//   rows height/2 .. height*3/4 - 1     a ramp through every index: (x + y) mod 256
//   rows height*3/4 .. height - 1       a checkerboard of single pixels: 255 (white) where x + y is
//                                       even, 0 (black) where it is odd
//
// The bars show a swapped or mis-scaled axis, the ramp every index and any shift by a pixel in
// either direction, the checkerboard an off-by-one at any rectangle edge.
//
// With --animate, frame f (0 for the first update, then one more for every update sent) moves every
// region on: bar (x * 8 / width + f) mod 8, ramp (x + y + f) mod 256, checkerboard parity of
// x + y + f. Every pixel changes from one frame to the next; frame 0 is the still picture.
//
// The server's framebuffer is 32-bit true colour and holds, for index i, the colour index_rgb(i):
//   red   = level7(i & 7), green = level7((i >> 3) & 7), blue = level3(i >> 6),
//   level7(k) = round(k * 255 / 7): 0 36 73 109 146 182 219 255,   level3(k) = 85 k: 0 85 170 255.
// A client asking for 8 bits per pixel colour-mapped gets, from libvncserver, the BGR233 colour map
// (one SetColourMapEntries, first colour 0, 256 entries, sent when the SetPixelFormat is handled):
//   entry i = red (i & 7) * 65535 / 7, green ((i >> 3) & 7) * 65535 / 7, blue (i >> 6) * 65535 / 3
//   (integer division: 0 9362 18724 28086 37448 46810 56172 65535; 0 21845 43690 65535),
// and pixels translated with round(c * 7 / 255) for red and green and round(c * 3 / 255) for blue.
// The levels above are exactly the ones that translation maps back to k, so every pixel arrives
// as its index: picture_index(x, y, width, height, frame). A true-colour client gets
// picture_rgb(x, y, width, height, frame) in its own pixel format.

#include <array>
#include <cstdint>

#include "support/colours.h"

namespace test_support {

// Index of each bar, left to right.
inline constexpr std::array<std::uint8_t, 8> picture_bar_indices = {255, 63, 248, 56, 199, 7, 192, 0};

constexpr std::uint8_t picture_index(int x, int y, int width, int height, std::uint32_t frame = 0) {
  const auto shift = static_cast<int>(frame % 256);
  if (y < height / 2) {
    return picture_bar_indices[static_cast<unsigned>(x * 8 / width + shift) % 8];
  }
  if (y < height * 3 / 4) {
    return static_cast<std::uint8_t>((x + y + shift) % 256);
  }
  return (x + y + shift) % 2 == 0 ? 255 : 0;
}

constexpr std::uint8_t picture_level7(unsigned k) { return static_cast<std::uint8_t>((k * 255 + 3) / 7); }
constexpr std::uint8_t picture_level3(unsigned k) { return static_cast<std::uint8_t>(k * 85); }

// The true colour the server stores for a colour-map index.
constexpr Rgb8 index_rgb(std::uint8_t index) {
  return {picture_level7(index & 7u), picture_level7((index >> 3) & 7u), picture_level3(index >> 6)};
}

constexpr Rgb8 picture_rgb(int x, int y, int width, int height, std::uint32_t frame = 0) {
  return index_rgb(picture_index(x, y, width, height, frame));
}

// Entry `index` of the colour map libvncserver sends an 8-bit colour-mapped client.
constexpr Rgb16 bgr233_colour_map_entry(std::uint8_t index) {
  return {static_cast<std::uint16_t>((index & 7u) * 65535u / 7u),
          static_cast<std::uint16_t>(((index >> 3) & 7u) * 65535u / 7u),
          static_cast<std::uint16_t>((index >> 6) * 65535u / 3u)};
}

}  // namespace test_support
