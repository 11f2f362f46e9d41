#pragma once
// The whole program, in this process, against a real server: the client runs on a thread of its
// own on a machine with the real TCP driver and a mouse driver, and the test watches and drives it
// from outside. The test never touches the machine while the client runs: everything it does goes
// through a frontend that the machine calls from the client's thread (about every millisecond),
// so a look at the screen or a key typed happens between two of the client's own steps, as a real
// frontend's would.
//
//   LiveSession session;
//   session.type("127.0.0.1\r" + std::to_string(port) + "\r");
//   ASSERT_TRUE(session.wait_for_text("Choose a video mode"));
//   session.type("1");
//   ASSERT_TRUE(session.wait_until([](const pc::Machine& m) { return m.vga().pixel(10, 10) != 0; }));
//   session.press(pc::KeyCode::extended(113));  // Alt+F10
//   EXPECT_EQ(session.wait_for_end(), 0);
//
// One at a time in a process: the platform services are bound to one machine.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/options.h"
#include "client/session.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace test_support {

class LiveSession {
public:
    using Check = std::function<bool(const pc::Machine&)>;

    // Starts the program at once; it prints its banner and waits for the server's address. The
    // options are those a command line would give (none by default).
    LiveSession();
    explicit LiveSession(client::options command_line);
    // Ends a run still going (as a closed window would) and waits for the client's thread.
    ~LiveSession();
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;

    // Keys, typed in order as the buffer has room: each byte one character key ("\r" is Enter).
    void type(std::string_view text);
    void press(pc::KeyCode key);
    // Where the pointer is over the screen (0.0 to 1.0 across and down) and the buttons held.
    void point(double x, double y, std::uint8_t buttons);

    // Waits until `check` holds on the machine (tried from the client's thread); false when the
    // timeout passed or the run ended first.
    bool wait_until(const Check& check, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until a text row holds `text` (code page 437 bytes).
    bool wait_for_text(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Runs `look` on the machine from the client's thread; false when the run has ended (then
    // `look` runs on the machine as the run left it).
    bool inspect(const std::function<void(const pc::Machine&)>& look);
    // The program's session while one runs, else nullptr: only to be read inside `inspect`, on the
    // client's thread.
    const client::session* current_session() const { return live_; }

    // The text rows, trailing blanks cut, blank rows at the bottom left out.
    std::vector<std::string> text_rows();
    // Every row the run has scrolled off the top of the text screen so far, then text_rows(): all
    // it printed, as long as no screen was cleared meanwhile.
    std::vector<std::string> transcript();
    // The exit status once the run has ended; none if it still runs after `timeout`.
    std::optional<int> wait_for_end(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool ended() const;
    // What the run ended with other than its end (an exception the client let through), or empty.
    std::string failure() const;

private:
    class Remote;

    void run();
    void wake_client();

    client::options command_line_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<Remote> remote_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<pc::KeyCode> keys_;
    std::optional<pc::PointerState> pointer_;
    std::vector<std::function<void(pc::Machine&)>> actions_;
    bool ending_ = false;
    std::optional<int> exit_status_;
    std::string failure_;
    std::mutex scrolled_mutex_;  // taken on the client's thread as a row scrolls away
    std::vector<std::string> scrolled_rows_;
    int wake_[2] = {-1, -1};  // makes the machine's idle wait return when the test has something
    std::thread client_;
    const client::session* live_ = nullptr;  // the client thread's
};

// The text rows of a machine, as LiveSession::text_rows gives them.
std::vector<std::string> text_rows_of(const pc::Machine& machine);

}  // namespace test_support
