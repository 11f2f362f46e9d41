#include "pc/frontends/headless/headless_frontend.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/end_of_run.h"
#include "pc/frontends/text_dump.h"
#include "pc/frontends/write_all.h"
#include "pc/machine.h"

namespace pc {

HeadlessFrontend::HeadlessFrontend() : HeadlessFrontend(HeadlessOptions{}) {}

HeadlessFrontend::HeadlessFrontend(HeadlessOptions options) : options_(options) {
    if (options_.input_fd < 0) return;
    input_open_ = true;
    // Reads must never block the machine's one thread. The flags belong to the open file, which
    // a terminal shares with the shell, so they are put back at the end.
    const int flags = ::fcntl(options_.input_fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK) &&
        ::fcntl(options_.input_fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        saved_input_flags_ = flags;
    }
}

HeadlessFrontend::~HeadlessFrontend() { restore_input_flags(); }

void HeadlessFrontend::restore_input_flags() {
    if (saved_input_flags_ >= 0) {
        ::fcntl(options_.input_fd, F_SETFL, saved_input_flags_);
        saved_input_flags_ = -1;
    }
}

void HeadlessFrontend::queue(const ParsedInput& parsed) {
    // Mouse reports are not taken from a script: the pointer, if any, is the caller's.
    queued_.insert(queued_.end(), parsed.keys.begin(), parsed.keys.end());
}

void HeadlessFrontend::read_input(Machine& machine) {
    // The machine's clock, so that a test sees a lone Escape go stale without waiting for it.
    const auto now = machine.clock().steady_now();
    bool got_bytes = false;
    char buffer[4096];
    while (input_open_ && queued_.size() < max_queued_keys) {
        const ssize_t n = ::read(options_.input_fd, buffer, sizeof buffer);
        if (n > 0) {
            queue(parser_.feed(std::string_view(buffer, static_cast<size_t>(n)), now));
            got_bytes = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // End of input, or an error that ends it just the same.
            queue(parser_.finish());
            input_open_ = false;
        }
    }
    if (!got_bytes) queue(parser_.flush_if_stale(now));
}

void HeadlessFrontend::take_events(Machine& machine) {
    read_input(machine);
    KeyboardBuffer& keyboard = machine.keyboard();
    while (!queued_.empty() && !keyboard.full()) {
        keyboard.push(queued_.front());
        queued_.pop_front();
    }
    if (options_.input_fd >= 0 && !input_open_ && queued_.empty() && keyboard.empty()) {
        if (options_.end_when_input_ends) {
            machine.request_end_at_input_end();
        } else {
            machine.note_input_ended();
        }
    }
}

int HeadlessFrontend::event_fd() const {
    // While the queue is full the input stays readable but unread: watching it would spin.
    return input_open_ && queued_.size() < max_queued_keys ? options_.input_fd : -1;
}

void HeadlessFrontend::finish(const Machine& machine) {
    // Standard output often shares its open file (and so O_NONBLOCK) with standard input.
    restore_input_flags();
    if (options_.output_fd < 0) return;
    // A reader that has gone is no failure of the run: nothing more to do.
    write_all(options_.output_fd, dump_text_screen(machine.text()));
}

}  // namespace pc
