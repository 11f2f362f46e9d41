// The terminal frontend on a pseudo-terminal: it takes the terminal over and gives it back on
// every way out, turns input into keys and pointer states, and draws only what changed.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/end_of_run.h"
#include "frontends/terminal_test_support.h"
#include "pc/frontends/terminal/terminal_frontend.h"
#include "pc/frontends/terminal/title_sequence.h"
#include "pc/title_text.h"
#include "pc/machine.h"

namespace pc {
namespace {

using namespace std::chrono_literals;

// The test's clock for the frontend's timing.
KeyParser::clock::time_point test_now{};
KeyParser::clock::time_point read_test_clock() { return test_now; }

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

// A pseudo-terminal of 100x30 cells. What the program writes is drained from its other side all
// the time (a full pty would stall the writer) and handed out by take_output().
class TerminalFrontendTest : public testing::Test {
protected:
    void SetUp() override {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ASSERT_EQ(::tcgetattr(slave_, &original_), 0);
        test_now = KeyParser::clock::time_point{} + 1h;
    }
    void TearDown() override {
        stop_reading();
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
    }

    void start_reading() {
        reading_ = true;
        reader_ = std::thread([this] {
            while (reading_) {
                pollfd ready{master_, POLLIN, 0};
                ::poll(&ready, 1, 5);
                std::lock_guard lock(mutex_);
                drain_locked();
            }
        });
    }
    void stop_reading() {
        reading_ = false;
        if (reader_.joinable()) reader_.join();
    }
    // Everything written to the terminal since the last call.
    std::string take_output() {
        std::lock_guard lock(mutex_);
        drain_locked();
        std::string out;
        out.swap(output_);
        return out;
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The line discipline passes the bytes on at once; wait until the slave side sees them.
        pollfd ready{slave_, POLLIN, 0};
        ::poll(&ready, 1, 1000);
    }
    void hang_up() {
        stop_reading();
        ::close(master_);
        master_ = -1;
    }
    termios settings() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }

    int master_ = -1;
    int slave_ = -1;
    termios original_{};
    Machine machine;

private:
    void drain_locked() {
        if (master_ < 0) return;
        char bytes[4096];
        ssize_t n;
        while ((n = ::read(master_, bytes, sizeof bytes)) > 0) output_.append(bytes, static_cast<size_t>(n));
    }

    std::mutex mutex_;
    std::string output_;
    std::atomic<bool> reading_{false};
    std::thread reader_;
};

const std::string modes_off(TerminalSession::modes_off);

TEST_F(TerminalFrontendTest, TakesOverTheTerminalAndGivesItBack) {
    start_reading();
    {
        TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
        const termios raw = settings();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u) << "no line editing, echo or key signals";
        EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        EXPECT_EQ(take_output(), std::string(TerminalSession::mouse_on) + "\x1b[?2004h") << "bracketed paste on";
        EXPECT_TRUE(frontend.has_pointing_device());
        EXPECT_EQ(frontend.event_fd(), slave_);
        EXPECT_EQ(frontend.terminal_size(), (TerminalSize{100, 30}));
        frontend.present(machine);
        take_output();
    }
    EXPECT_TRUE(same_settings(settings(), original_));
    // Colours reset before the new line, or the new line would take the last background.
    EXPECT_EQ(take_output(), "\x1b[0m\x1b[25;1H\r\n" + modes_off);
    EXPECT_NE(modes_off.find("\x1b[?2004l"), std::string::npos) << "bracketed paste off on every way out";
}

// The terminal's clipboard can be written (OSC 52) but not read: F8 v has nothing to send and
// beeps. A paste arrives whole as pasted text, none of it as keys.
TEST_F(TerminalFrontendTest, ClipboardGoesOutAsOsc52AndAPasteComesInWhole) {
    start_reading();
    TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
    frontend.set_time_source(read_test_clock);
    machine.attach_frontend(&frontend);
    take_output();
    machine.offer_clipboard("caf\xc3\xa9\x1b[2J");
    EXPECT_EQ(take_output(), "\x1b]52;c;Y2Fmw6kbWzJK\a");
    machine.offer_clipboard("");
    EXPECT_EQ(take_output(), "") << "an empty text is not written";
    EXPECT_EQ(machine.read_clipboard(), std::nullopt);
    machine.beep();
    EXPECT_EQ(take_output(), "\a");

    type("a\x1b[200~one\r\x1d\x1b[A\x1b[201~\x1b[200~two\x1b[201~b");
    frontend.take_events(machine);
    EXPECT_EQ(machine.take_paste(), "two") << "the newest paste";
    EXPECT_EQ(machine.keyboard().pop(), KeyCode::of_character('a'));
    EXPECT_EQ(machine.keyboard().pop(), KeyCode::of_character('b'));
    EXPECT_TRUE(machine.keyboard().empty());
    EXPECT_FALSE(machine.end_requested()) << "the Ctrl+] in the paste is text";
    machine.attach_frontend(nullptr);
}

// Stopped (Ctrl+Z in a shell, SIGTSTP) the terminal is the shell's again, bracketed paste and
// mouse reports off; continued, the program takes them up again.
TEST_F(TerminalFrontendTest, AStopGivesTheTerminalBackAndContinuingTakesItAgain) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own under the test's: a stop signal to an orphaned group is dropped.
        ::setpgid(0, 0);
        TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
        ::raise(SIGTSTP);
        ::_exit(0);  // the destructor's restore is not what this looks at
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    std::string out = take_output();
    EXPECT_TRUE(out.ends_with(modes_off)) << testing::PrintToString(out);
    EXPECT_TRUE(same_settings(settings(), original_));
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    out = take_output();
    EXPECT_TRUE(out.starts_with(std::string(TerminalSession::mouse_on) + "\x1b[?2004h")) << testing::PrintToString(out);
}

TEST_F(TerminalFrontendTest, KeysReachTheBufferWhileItHasRoom) {
    TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
    frontend.set_time_source(read_test_clock);
    type("ab\x1d" + std::string(17, 'x'));  // Ctrl+] is Alt+F10
    frontend.take_events(machine);
    ASSERT_EQ(machine.keyboard().size(), KeyboardBuffer::capacity);
    EXPECT_EQ(machine.keyboard().pop(), KeyCode::of_character('a'));
    EXPECT_EQ(machine.keyboard().pop(), KeyCode::of_character('b'));
    EXPECT_EQ(machine.keyboard().pop(), KeyCode::extended(113));
    while (machine.keyboard().pop()) {
    }
    frontend.take_events(machine);
    EXPECT_EQ(machine.keyboard().size(), 4u) << "the keys that waited, none lost";
    EXPECT_FALSE(machine.end_requested());
}

TEST_F(TerminalFrontendTest, MouseReportsMoveThePointerAndEveryClickIsSeen) {
    start_reading();
    TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
    frontend.set_time_source(read_test_clock);
    frontend.present(machine);  // 80x25 text, 1:1

    auto expect_pointer = [&](int column, int row, uint8_t buttons, const char* when) {
        const PointerState& p = machine.pointer();
        EXPECT_EQ(static_cast<int>(p.x * 80), column - 1) << when;
        EXPECT_EQ(static_cast<int>(p.y * 25), row - 1) << when;
        EXPECT_EQ(p.buttons, buttons) << when;
    };

    type("\x1b[<0;11;6M");  // left button pressed at column 11, row 6
    frontend.take_events(machine);
    expect_pointer(11, 6, 1, "pressed");

    // Released, pressed again and dragged, all in one read: each button change is held for a
    // while so that a program that looks now and then still sees it.
    type("\x1b[<0;11;6m\x1b[<0;12;6M\x1b[<32;13;7M\x1b[<32;14;8M");
    test_now += 10ms;
    frontend.take_events(machine);
    expect_pointer(11, 6, 1, "the press still stands");
    test_now += TerminalFrontend::button_hold;
    frontend.take_events(machine);
    expect_pointer(11, 6, 0, "released");
    test_now += TerminalFrontend::button_hold;
    frontend.take_events(machine);
    expect_pointer(12, 6, 1, "pressed again");
    test_now += TerminalFrontend::button_hold;
    frontend.take_events(machine);
    expect_pointer(14, 8, 1, "dragged: the moves after the press count as the last one");

    type("\x1b[<32;99;29M");  // beyond the picture's right and bottom edges
    test_now += TerminalFrontend::button_hold;
    frontend.take_events(machine);
    expect_pointer(80, 25, 1, "outside the picture");
}

// The wheel's reports turn the machine's wheel, a notch each, without a move dropping one; keys
// carry the modifiers their sequences name.
TEST_F(TerminalFrontendTest, WheelNotchesAndModifiersOfKeysReachTheMachine) {
    start_reading();
    TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
    frontend.set_time_source(read_test_clock);
    frontend.present(machine);
    type("\x1b[<65;5;5M\x1b[<35;6;5M\x1b[<65;6;5M\x1b[<65;7;5M\x1b[<64;7;5M\x1b[<35;8;5M\x1b[1;2A\x1bx");
    frontend.take_events(machine);
    EXPECT_EQ(machine.pointer_activity().wheel_notches, 2) << "three towards the user, one away";
    EXPECT_EQ(static_cast<int>(machine.pointer().x * 80), 7) << "the last move counts";
    EXPECT_EQ(machine.keyboard().pop_typed(), (pc::TypedKey{KeyCode::extended(72), pc::modifier_key::left_shift}));
    EXPECT_EQ(machine.keyboard().pop_typed(), (pc::TypedKey{KeyCode::extended(45), pc::modifier_key::left_alt}));
    EXPECT_EQ(machine.modifier_keys(), pc::modifier_key::none) << "a terminal tells of no key held";
}

TEST_F(TerminalFrontendTest, LostTerminalEndsTheRun) {
    TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
    hang_up();
    frontend.take_events(machine);
    ASSERT_TRUE(machine.end_requested());
    try {
        machine.check_end();
        ADD_FAILURE() << "the run goes on";
    } catch (const end_of_run& end) {
        EXPECT_EQ(end.exit_status, exit_normal);
    }
    frontend.present(machine);  // writing to the lost terminal does no harm
}

TEST_F(TerminalFrontendTest, PresentDrawsOnlyChangesAndWholeAfterAResize) {
    start_reading();
    TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
    take_output();
    frontend.present(machine);
    EXPECT_NE(take_output().find("\x1b[2J"), std::string::npos) << "the first frame is whole";
    frontend.present(machine);
    EXPECT_EQ(take_output(), "") << "nothing changed";

    machine.text().write("hi");
    frontend.present(machine);
    const std::string update = take_output();
    EXPECT_EQ(update.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(terminal_test::strip_own_sequences(update), "hi");

    winsize smaller{};
    smaller.ws_col = 90;
    smaller.ws_row = 28;
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &smaller), 0);
    frontend.present(machine);
    EXPECT_NE(take_output().find("\x1b[2J"), std::string::npos) << "resized: drawn whole";

    machine.vga().set_mode(VideoMode::mode13);
    frontend.present(machine);
    const std::string graphics = take_output();
    EXPECT_NE(graphics.find("\x1b[2J"), std::string::npos) << "another picture size: drawn whole";
    EXPECT_EQ(graphics.find("\x1b[?25h"), std::string::npos) << "no cursor over pixels";

    frontend.beep();
    EXPECT_EQ(take_output(), "\a");
}

TEST_F(TerminalFrontendTest, FinishLeavesTheLastTextScreenAsLinesWithThePromptBelow) {
    start_reading();
    TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
    machine.text().locate(1, 1);
    machine.text().write("Hello");
    machine.text().locate(3, 1);
    machine.text().write("World");
    frontend.present(machine);
    take_output();

    frontend.finish(machine);
    const std::string out = take_output();
    // Without the blanks at the ends of the rows, which would wrap in a terminal narrower than the
    // screen and put an empty line after every row.
    EXPECT_EQ(terminal_test::strip_own_sequences(out), "Hello\r\n\r\nWorld\r\n");
    EXPECT_TRUE(out.ends_with("World\x1b[0m\r\n" + modes_off)) << "then the modes off";
    EXPECT_TRUE(same_settings(settings(), original_));

    frontend.present(machine);
    frontend.finish(machine);
    EXPECT_EQ(take_output(), "") << "nothing after finish";
}

TEST_F(TerminalFrontendTest, FinishInGraphicsModeLeavesThePictureWithThePromptBelow) {
    start_reading();
    TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
    machine.vga().set_mode(VideoMode::mode13);  // 96x30 cells on this terminal
    frontend.finish(machine);
    const std::string out = take_output();
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "the last picture is drawn";
    EXPECT_TRUE(out.ends_with("\x1b[0m\x1b[30;1H\r\n" + modes_off)) << out.substr(out.size() - 40);
    EXPECT_TRUE(same_settings(settings(), original_));
}

// Ways out that skip the destructor: the terminal is restored all the same.
void expect_restored_after(void (*way_out)(), int master, int slave, const termios& original) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        Machine machine;
        auto* frontend = new TerminalFrontend(slave, slave, ColourDepth::true_colour);  // never deleted
        frontend->present(machine);
        way_out();
        ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string out;
    char bytes[4096];
    ssize_t n;
    while ((n = ::read(master, bytes, sizeof bytes)) > 0) out.append(bytes, static_cast<size_t>(n));
    EXPECT_TRUE(out.ends_with("\x1b[0m\x1b[25;1H\r\n" + modes_off)) << "prompt below the picture, modes off";
    termios now{};
    ::tcgetattr(slave, &now);
    EXPECT_TRUE(same_settings(now, original));
}

TEST_F(TerminalFrontendTest, ExitWithoutFinishRestoresTheTerminal) {
    expect_restored_after([] { std::exit(0); }, master_, slave_, original_);
}

TEST_F(TerminalFrontendTest, UncaughtExceptionRestoresTheTerminal) {
    expect_restored_after([] { std::terminate(); }, master_, slave_, original_);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// The payloads of every OSC 2 in `out`, from "ESC ] 2 ;" to the ST after it.
std::vector<std::string> titles_in(const std::string& out) {
    std::vector<std::string> titles;
    for (size_t at = out.find("\x1b]2;"); at != std::string::npos; at = out.find("\x1b]2;", at + 1)) {
        const size_t end = out.find("\x1b\\", at);
        titles.push_back(out.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4));
    }
    return titles;
}

// The title goes out as OSC 2 with the terminal's own pushed before it and popped back at the
// end; a title with escape sequences, BEL, ST, C1 controls and newlines in it (and 4 KB long)
// comes out as one sequence whose text has no control character and is bounded.
TEST_F(TerminalFrontendTest, TheTitleIsShownSafeAndTheTerminalsOwnComesBack) {
    start_reading();
    std::string hostile = "Tavrel - \x1b]2;owned\x07\x1b\\\x9c\xC2\x9C\n\x1b[2J\x1bP";
    while (hostile.size() < 4096) hostile += "\x1b]52;c;AAAA\x07";
    {
        TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
        frontend.present(machine);
        take_output();
        frontend.show_title(hostile);
        frontend.present(machine);
        const std::string out = take_output();
        ASSERT_TRUE(out.starts_with(std::string(push_title) + "\x1b]2;Tavrel - ")) << testing::PrintToString(out);
        const std::vector<std::string> titles = titles_in(out);
        ASSERT_EQ(titles.size(), 1u) << testing::PrintToString(out);
        const std::vector<char32_t> shown = terminal_test::decode_utf8(titles[0]);
        EXPECT_LE(shown.size(), longest_title);
        for (const char32_t c : shown) {
            EXPECT_FALSE(terminal_test::is_control(c) || c >= 0x110000) << "U+" << std::hex << uint32_t(c);
        }
        EXPECT_EQ(out.find("owned\x07"), std::string::npos);
        // Shown once: nothing more until it changes.
        frontend.present(machine);
        EXPECT_TRUE(titles_in(take_output()).empty());
        frontend.finish(machine);
    }
    const std::string out = take_output();
    EXPECT_TRUE(out.ends_with(modes_off + std::string(pop_title))) << testing::PrintToString(out);
    EXPECT_EQ(out.find(push_title), std::string::npos) << "pushed once";
}

// A stop gives the terminal its own title back with everything else; the continue keeps it
// again and the title is shown anew.
TEST_F(TerminalFrontendTest, AStopPutsTheTerminalsTitleBackAndTheContinueShowsOursAgain) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setpgid(0, 0);
        TerminalFrontend frontend(slave_, slave_, ColourDepth::true_colour);
        frontend.show_title("Tavrel - desk (host)");
        frontend.present(machine);
        ::raise(SIGTSTP);
        frontend.take_events(machine);
        frontend.present(machine);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    std::string out = take_output();
    EXPECT_TRUE(out.ends_with(modes_off + std::string(pop_title))) << testing::PrintToString(out);
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    out = take_output();
    const size_t pushed = out.find(push_title);
    ASSERT_NE(pushed, std::string::npos) << testing::PrintToString(out);
    EXPECT_NE(out.find("\x1b]2;Tavrel - desk (host)\x1b\\", pushed), std::string::npos) << testing::PrintToString(out);
}

}  // namespace
}  // namespace pc
