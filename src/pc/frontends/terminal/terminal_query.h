#pragma once
// Asks the terminal what it can draw (graphics_detection.h) and waits for the answers, at most
// `bound` for the whole: a terminal (or a pipe, or a multiplexer) that answers nothing costs that
// much once, at start. The descriptors are the session's, already in raw mode.

#include <chrono>
#include <string>

#include "pc/frontends/terminal/graphics_detection.h"

namespace pc {

inline constexpr std::chrono::milliseconds detection_bound{200};

struct QueryResult {
    TerminalAnswers answers;
    // What came from the terminal that was no answer (keys typed meanwhile), for the key parser.
    std::string other_input;
};

QueryResult query_terminal(int input_fd, int output_fd, std::chrono::milliseconds bound = detection_bound);

}  // namespace pc
