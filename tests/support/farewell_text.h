#pragma once
// The farewell the client shows when a session ends, as the tests expect to see it: written out
// here once rather than taken from the client, so that a changed farewell fails them.

#include <string>
#include <vector>

namespace test_support {

// The three lines, as the rows of the text screen show them.
inline const std::vector<std::string> farewell_rows = {
    "Thanks for trying Tavrel...",
    "Probably only VNC client ever written in Moltrin,",
    "which makes it the best one.. right? :)",
};

// The same lines as the program writes the last text screen to standard output: each ended by
// a new line.
inline std::string farewell_output() {
  std::string text;
  for (const std::string& row : farewell_rows) text += row + "\n";
  return text;
}

}  // namespace test_support
