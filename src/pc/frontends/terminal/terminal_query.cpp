/*
 * Sends the queries, then feeds replies to the parser until the answers are complete, time runs
 * out or input fails.
 */
#include "pc/frontends/terminal/terminal_query.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "pc/frontends/write_all.h"

namespace pc {

QueryResult query_terminal(int input_fd, int output_fd, std::chrono::milliseconds bound) {
    using clock = std::chrono::steady_clock;
    QueryResult result;
    DetectionParser parser;
    if (!write_all(output_fd, graphics_queries())) return result;
    const auto deadline = clock::now() + bound;
    while (!parser.answers().complete) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) break;
        pollfd ready{input_fd, POLLIN, 0};
        // The cast cut the fraction off: 1.9 ms left counts as 1, so poll gets 2 and does not wake
        // early.
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()) + 1);
        // The deadline stays fixed, so signals cannot lengthen the wait.
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0 || (ready.revents & POLLIN) == 0) break;
        char bytes[1024];
        const ssize_t n = ::read(input_fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.other_input += parser.feed({bytes, static_cast<size_t>(n)});
    }
    // A sequence still unfinished is handed back as input, so a lone Escape is kept.
    result.other_input += parser.finish();
    result.answers = parser.answers();
    return result;
}

}  // namespace pc
