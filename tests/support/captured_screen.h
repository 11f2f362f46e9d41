#pragma once
// The cells of a terminal screen as `tmux capture-pane -p -e -N` writes it: one line a row, UTF-8
// text, SGR sequences for the colours. tmux writes only the changes from one cell to the next, also
// across line ends, so the colours are carried from line to line as a terminal would carry them.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/colours.h"

namespace test_support {

struct ScreenCell {
  std::string glyph = " ";  // one character, as UTF-8
  // A 24-bit colour (SGR 38;2 / 48;2); none for the default colour or any other kind of colour.
  std::optional<Rgb8> foreground;
  std::optional<Rgb8> background;
};

class CapturedScreen {
 public:
  explicit CapturedScreen(std::string_view capture);

  std::size_t rows() const { return rows_.size(); }
  // Row and column from 0; a cell beyond the end of its row is a blank in the default colours.
  ScreenCell at(std::size_t row, std::size_t column) const;
  // A row's glyphs as UTF-8, trailing blanks cut.
  std::string text(std::size_t row) const;

 private:
  std::vector<std::vector<ScreenCell>> rows_;
};

std::ostream& operator<<(std::ostream& out, const std::optional<Rgb8>& colour);

}  // namespace test_support
