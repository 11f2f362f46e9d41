#pragma once
// No display at all: tests read the machine's state themselves, and a script runs the program
// with its keys on standard input. Input bytes go through the terminal's key parser; the keys wait
// in a queue of their own and enter the 16-key keyboard buffer only as it has room, so a long
// piped script loses none. When the input has ended and the program has taken every key of it,
// the run ends (exit_normal). A bracketed paste in the input is dropped: a script types its text
// as keys, and there is no clipboard here either way. At the end the last text screen is written
// out as UTF-8.

#include <cstddef>
#include <deque>

#include "pc/frontend.h"
#include "pc/frontends/key_parser.h"
#include "pc/keyboard.h"

namespace pc {

struct HeadlessOptions {
    int input_fd = 0;    // keys; -1 for no input at all (the run never ends by itself)
    int output_fd = 1;   // where finish() writes the text screen; -1 for nowhere
    bool pointing_device = false;  // a mouse the caller moves through Machine::pointer()
    // When the input has ended and every key of it is taken: the run ends (true), or the machine
    // is told that no more input will come, and whatever waits for a key gives up (false: a run
    // that needs no keys, such as a snapshot, then goes on with its input closed).
    bool end_when_input_ends = true;
};

class HeadlessFrontend final : public Frontend {
public:
    // Keys parsed but not yet in the keyboard buffer; beyond this the input is left unread (the
    // writer waits on the full pipe) instead of growing the queue.
    static constexpr size_t max_queued_keys = 4096;

    HeadlessFrontend();
    explicit HeadlessFrontend(HeadlessOptions options);
    ~HeadlessFrontend() override;
    HeadlessFrontend(const HeadlessFrontend&) = delete;
    HeadlessFrontend& operator=(const HeadlessFrontend&) = delete;

    // Reads what the input holds without waiting, and moves queued keys into the buffer.
    void take_events(Machine& machine) override;
    void present(const Machine&) override {}
    // The input while it is open and being read; -1 once it has ended or while the queue is full.
    int event_fd() const override;
    bool has_pointing_device() const override { return options_.pointing_device; }
    // Restores the input's flags and writes the text screen to the output.
    void finish(const Machine& machine) override;

    bool input_ended() const { return !input_open_; }
    size_t queued_keys() const { return queued_.size(); }

private:
    void read_input(Machine& machine);
    void queue(const ParsedInput& parsed);
    void restore_input_flags();

    HeadlessOptions options_;
    bool input_open_ = false;
    int saved_input_flags_ = -1;  // the input's file status flags before O_NONBLOCK, or -1
    KeyParser parser_;
    std::deque<TypedKey> queued_;
};

}  // namespace pc
