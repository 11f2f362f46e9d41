/*
 * Turns captured terminal output into rows of cells that tests can look up by position. The
 * constructor walks the bytes once: a newline closes the row, an SGR sequence changes the current
 * colours, other control sequences are skipped, and each remaining character becomes a cell
 * stamped with the colours of that moment. Lookups outside the captured cells give blanks or empty
 * text instead of failing.
 */
#include "support/captured_screen.h"

#include <cstdint>

namespace test_support {

namespace {

struct Colours {
  std::optional<Rgb8> foreground;
  std::optional<Rgb8> background;
};

// The bytes of the UTF-8 character that starts with `lead` (1 for anything malformed).
std::size_t utf8_length(unsigned char lead) {
  // Continuation bytes and leads from 0xF8 up count as one byte, so the walk always moves on.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::vector<int> parameters_of(std::string_view text) {
  // The list starts with one 0, so an empty sequence gives {0}, a full reset, and "1;31" gives {1,
  // 31}. An omitted number is 0 as well.
  std::vector<int> parameters{0};
  for (const char c : text) {
    if (c == ';' || c == ':') {
      parameters.push_back(0);
    } else if (c >= '0' && c <= '9') {
      parameters.back() = parameters.back() * 10 + (c - '0');
    }
  }
  return parameters;
}

// Applies one SGR sequence's parameters.
void apply_sgr(const std::vector<int>& p, Colours& colours) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int code = p[i];
    if (code == 0) {
      colours = {};
    } else if (code == 39) {
      colours.foreground.reset();
    } else if (code == 49) {
      colours.background.reset();
    } else if (code == 38 || code == 48) {
      std::optional<Rgb8>& layer = code == 38 ? colours.foreground : colours.background;
      if (i + 4 < p.size() && p[i + 1] == 2) {
        layer = Rgb8{static_cast<std::uint8_t>(p[i + 2]), static_cast<std::uint8_t>(p[i + 3]),
                     static_cast<std::uint8_t>(p[i + 4])};
        // The mode and the three components are consumed here, with the loop's own step passing
        // the 38 or 48. In 38;2;10;0;30 the 0 would otherwise be taken for a reset.
        i += 4;
      } else if (i + 2 < p.size() && p[i + 1] == 5) {
        layer.reset();  // an indexed colour: not a 24-bit one
        i += 2;
      }
    } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
      // The 16 basic colours have no 24-bit value, so they replace an earlier one with none.
      colours.foreground.reset();
    } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
      colours.background.reset();
    }
  }
}

}  // namespace

CapturedScreen::CapturedScreen(std::string_view capture) {
  Colours colours;
  std::vector<ScreenCell> row;
  for (std::size_t i = 0; i < capture.size();) {
    const char c = capture[i];
    if (c == '\n') {
      rows_.push_back(std::move(row));
      row.clear();
      ++i;
    } else if (c == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
      // A byte from 0x40 to 0x7E ends the sequence, and only 'm' is a colour change. Without such
      // a byte the rest of the capture is skipped.
      std::size_t end = i + 2;
      while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
      if (end < capture.size() && capture[end] == 'm') {
        apply_sgr(parameters_of(capture.substr(i + 2, end - i - 2)), colours);
      }
      i = end + 1;
    } else {
      const std::size_t length = utf8_length(static_cast<unsigned char>(c));
      row.push_back({std::string(capture.substr(i, length)), colours.foreground, colours.background});
      i += length;
    }
  }
  // A last line without a newline is kept; a final newline does not add an empty row.
  if (!row.empty()) rows_.push_back(std::move(row));
}

ScreenCell CapturedScreen::at(std::size_t row, std::size_t column) const {
  if (row >= rows_.size() || column >= rows_[row].size()) return {};
  return rows_[row][column];
}

std::string CapturedScreen::text(std::size_t row) const {
  std::string out;
  if (row < rows_.size()) {
    for (const ScreenCell& cell : rows_[row]) out += cell.glyph;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::optional<Rgb8>& colour) {
  if (!colour) return out << "(no 24-bit colour)";
  return out << *colour;
}

}  // namespace test_support
