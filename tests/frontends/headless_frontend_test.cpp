/*
 * Runs the headless frontend against a real Machine, with pipes in place of standard input and
 * output. Tests write bytes to a pipe, have the frontend take them through take_events or the
 * machine's read_key, and compare the keys that come out of the machine's keyboard buffer. Closing
 * the write end is how a test signals the end of the input, which is to end the run only once
 * every key has been read.
 */
#include "pc/frontends/headless/headless_frontend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"

namespace {

using pc::KeyCode;

// A pipe whose write end the test holds, as a script's standard input.
class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        close_writer();
        ::close(fds_[0]);
    }
    int reader() const { return fds_[0]; }
    int writer() const { return fds_[1]; }
    void write(const std::string& bytes) {
        // Nothing reads the pipe during the write, so the bytes must fit into the pipe's own
        // buffer or the test would stall here.
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close_writer() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        // Marks the end as closed, so that the destructor's call after an explicit one does not
        // close a descriptor number that may be in use again.
        fds_[1] = -1;
    }
    std::string read_all() {
        // The read loop stops at end of file, which a pipe reports only once its write end is
        // closed.
        close_writer();
        std::string out;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        return out;
    }

private:
    int fds_[2] = {-1, -1};
};

std::vector<KeyCode> drain(pc::Machine& machine) {
    std::vector<KeyCode> keys;
    while (auto key = machine.keyboard().pop()) keys.push_back(*key);
    return keys;
}

TEST(HeadlessFrontend, PipedBytesArriveAsKeys) {
    Pipe input;
    pc::HeadlessFrontend frontend({input.reader(), -1, false});
    pc::Machine machine;
    // Five keys come of this: the letter a, the two UTF-8 bytes of é as the single character 130,
    // CR LF as one Enter, the function key sequence as extended 113, and ESC x as extended 45. The
    // mouse report and the paste between them yield none.
    input.write("a\xc3\xa9\r\n\x1b[21;3~\x1b[<0;1;1M\x1b[200~pasted\x1b[201~\x1bx");
    machine.attach_frontend(&frontend);
    frontend.take_events(machine);
    EXPECT_EQ(drain(machine), (std::vector{KeyCode::of_character('a'), KeyCode::of_character(130),
                                           KeyCode::of_character(13), KeyCode::extended(113),
                                           KeyCode::extended(45)}));
    EXPECT_EQ(machine.pointer().buttons, 0);  // a script has no mouse
    EXPECT_EQ(machine.take_paste(), std::nullopt) << "a paste is dropped, neither keys nor pasted text";
    EXPECT_EQ(machine.read_clipboard(), std::nullopt) << "no clipboard to read";
    machine.attach_frontend(nullptr);
    EXPECT_FALSE(machine.end_requested());
    EXPECT_EQ(frontend.event_fd(), input.reader());
}

TEST(HeadlessFrontend, KeysWaitForRoomInTheBuffer) {
    Pipe input;
    pc::HeadlessFrontend frontend({input.reader(), -1, false});
    pc::Machine machine;
    std::string script;
    for (int i = 0; i < 40; ++i) script += static_cast<char>('A' + i % 26);
    input.write(script);
    input.close_writer();

    frontend.take_events(machine);
    EXPECT_TRUE(machine.keyboard().full());
    // What does not fit stays queued in the frontend: with room for 16 keys, 24 of the 40 wait.
    EXPECT_EQ(frontend.queued_keys(), 40 - pc::KeyboardBuffer::capacity);
    // One key taken: the end waits for every key of the input.
    machine.keyboard().pop();
    // The freed place takes one waiting key and the others stay queued, so the input has ended but
    // the run has not. There is also no descriptor left to wait on, as a pipe at its end would
    // always poll as ready.
    frontend.take_events(machine);
    EXPECT_TRUE(machine.keyboard().full());
    EXPECT_TRUE(frontend.input_ended());
    EXPECT_FALSE(machine.end_requested());
    EXPECT_EQ(frontend.event_fd(), -1);
}

TEST(HeadlessFrontend, ProgramReadsEveryPipedKeyThenTheRunEnds) {
    Pipe input;
    pc::HeadlessFrontend frontend({input.reader(), -1, false});
    pc::Machine machine;
    machine.attach_frontend(&frontend);
    std::string script;
    std::vector<KeyCode> expected;
    for (int i = 0; i < 100; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        script += c;
        expected.push_back(KeyCode::of_character(static_cast<uint8_t>(c)));
    }
    script += "\x1b";  // a lone ESC at the end of the input is Escape
    expected.push_back(KeyCode::of_character(27));
    input.write(script);
    input.close_writer();

    std::vector<KeyCode> keys;
    // Stays -1 if the loop runs out of time, so a run that never ends fails the status check
    // below.
    int status = -1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    try {
        while (std::chrono::steady_clock::now() < give_up) {
            // An empty result only means no key yet. The end of the run arrives as an exception
            // from this call, once the keys are used up.
            if (auto key = machine.read_key()) keys.push_back(*key);
        }
    } catch (const end_of_run& end) {
        status = end.exit_status;
    }
    EXPECT_EQ(status, exit_normal);
    EXPECT_EQ(keys, expected);
}

TEST(HeadlessFrontend, StaleEscapeBecomesEscapeWhileInputStaysOpen) {
    Pipe input;
    pc::HeadlessFrontend frontend({input.reader(), -1, false});
    pc::Machine machine;
    pc::ManualClock clock;
    machine.set_clock(&clock);
    input.write("\x1b");
    frontend.take_events(machine);
    EXPECT_TRUE(machine.keyboard().empty());
    // One millisecond short of the timeout; the 2 ms added later put the clock 1 ms past it. No
    // byte arrives in between, so time alone turns the ESC into a key.
    clock.advance_steady(pc::KeyParser::escape_timeout - std::chrono::milliseconds(1));
    frontend.take_events(machine);
    EXPECT_TRUE(machine.keyboard().empty()) << "an Escape that may begin a sequence went early";
    clock.advance_steady(std::chrono::milliseconds(2));
    frontend.take_events(machine);
    EXPECT_EQ(drain(machine), std::vector{KeyCode::of_character(27)});
    // The clock was declared after the machine and is destroyed before it, so the machine must let
    // go of it first.
    machine.set_clock(nullptr);
}

TEST(HeadlessFrontend, WithoutInputTheRunNeverEndsByItself) {
    pc::HeadlessFrontend frontend({-1, -1, true});
    pc::Machine machine;
    frontend.take_events(machine);
    EXPECT_FALSE(machine.end_requested());
    EXPECT_EQ(frontend.event_fd(), -1);
    EXPECT_TRUE(frontend.has_pointing_device());
}

TEST(HeadlessFrontend, FinishWritesTheScreenAndInputFlagsAreRestored) {
    Pipe input, output;
    // O_NONBLOCK belongs to the open file, which other processes may share, so a frontend that
    // left it set would change the input for them too.
    const int flags_before = ::fcntl(input.reader(), F_GETFL);
    ASSERT_FALSE(flags_before & O_NONBLOCK);
    pc::Machine machine;
    // ESC is a character on the screen here, not the start of a colour change: it comes out as a
    // left arrow, and 0xDB as a full block, both in UTF-8.
    machine.text().write("\x1b[31mhi\xdb");
    machine.text().locate(3, 1);
    machine.text().write("end   ");
    {
        pc::HeadlessFrontend frontend({input.reader(), output.writer(), false});
        EXPECT_TRUE(::fcntl(input.reader(), F_GETFL) & O_NONBLOCK);
        frontend.finish(machine);
        // Checked here and again after the block, as finish must restore the flags itself and the
        // destructor must leave them so.
        EXPECT_EQ(::fcntl(input.reader(), F_GETFL), flags_before);
    }
    EXPECT_EQ(::fcntl(input.reader(), F_GETFL), flags_before);
    // Row 2 was never written and becomes an empty line, the blanks after "end" are cut, and no
    // lines follow for the unused rows below.
    EXPECT_EQ(output.read_all(), "\xe2\x86\x90[31mhi\xe2\x96\x88\n\nend\n");
}

}  // namespace
