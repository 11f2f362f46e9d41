#pragma once
// Colour values as RFB carries them: 8-bit components of a true-colour pixel, and the 16-bit
// components of a SetColourMapEntries entry. Header-only, so the test peers can use it too.

#include <cstdint>
#include <ostream>

namespace test_support {

struct Rgb8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(const Rgb8&, const Rgb8&) = default;
};

struct Rgb16 {
  std::uint16_t r = 0;
  std::uint16_t g = 0;
  std::uint16_t b = 0;
  friend constexpr bool operator==(const Rgb16&, const Rgb16&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb8& c) {
  return out << "rgb8(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

inline std::ostream& operator<<(std::ostream& out, const Rgb16& c) {
  return out << "rgb16(" << c.r << ", " << c.g << ", " << c.b << ")";
}

}  // namespace test_support
