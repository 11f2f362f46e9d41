// The terminal frontend on a pseudo-terminal whose other side answers the graphics queries as a
// sixel terminal or a kitty terminal would (or not at all): graphics modes in pixels, text as
// cells, pixel mouse reports on the emulated screen's pixel, kitty's images deleted on every way
// out, and blocks within the bound where nothing answers.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "frontends/sixel_canvas.h"
#include "pc/frontends/terminal/terminal_frontend.h"
#include "pc/frontends/terminal/terminal_query.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

namespace pc {
namespace {

using namespace std::chrono_literals;

// The replies a sixel terminal gives: 256 colour registers, cells 20 pixels high and 10 wide,
// pixel mouse mode 1016 known but off, and device attributes with 4, which stands for sixel.
constexpr std::string_view sixel_answers = "\x1b[?1;0;256S\x1b[6;20;10t\x1b[?1016;2$y\x1b[?62;4c";
// An OK to the kitty graphics query, the same cell size, and device attributes without the 4.
// There is no reply about mode 1016, so the frontend must not turn pixel mouse reports on.
constexpr std::string_view kitty_answers = "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c";

// A 100x30 pseudo-terminal of 10x20 cells whose other side answers the queries with `answers`
// (none: it stays silent) and keeps everything the program writes.
class ScriptedTerminal {
public:
    explicit ScriptedTerminal(std::string answers) : answers_(std::move(answers)) {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ::unsetenv("TMUX");
        // Started last, because serve() uses master_ at once; the master is non-blocking by then,
        // so its read loop ends when the output runs dry.
        reader_ = std::thread([this] { serve(); });
    }
    ~ScriptedTerminal() {
        // The reader must be joined before the descriptors close, as it polls and reads master_.
        // It sees the flag after one poll of at most 5 ms.
        running_ = false;
        reader_.join();
        ::close(master_);
        ::close(slave_);
    }
    int slave() const { return slave_; }
    int master() const { return master_; }
    // Returns what the program wrote since the last call and empties the buffer, so each check
    // sees only the newest step. The pause gives the reader thread time to fetch bytes still in
    // the pseudo-terminal.
    std::string take_output() {
        std::this_thread::sleep_for(30ms);
        std::lock_guard lock(mutex_);
        std::string out;
        out.swap(output_);
        return out;
    }
    // Bytes written to the master arrive as the frontend's input on the slave; the pause lets them
    // get there before take_events looks.
    void type(std::string_view bytes) { (void)::write(master_, bytes.data(), bytes.size()); std::this_thread::sleep_for(20ms); }

private:
    // Collects output until the destructor clears running_, and sends all the answers in one
    // write, once.
    void serve() {
        // With no answers the work counts as done from the start, so nothing is ever sent and the
        // queries stay in the output.
        bool answered = answers_.empty();
        while (running_) {
            pollfd ready{master_, POLLIN, 0};
            ::poll(&ready, 1, 5);
            char bytes[65536];
            ssize_t n;
            // Taken after the poll, so take_output waits for the lock only while bytes are being
            // moved, not while the reader is idle.
            std::lock_guard lock(mutex_);
            while ((n = ::read(master_, bytes, sizeof bytes)) > 0) output_.append(bytes, static_cast<size_t>(n));
            // The device attributes query triggers the answers. The search covers everything
            // collected, so a query split over two reads is still found. Clearing the output then
            // keeps the queries out of what the tests compare.
            if (!answered && output_.find("\x1b[c") != std::string::npos) {
                answered = true;
                output_.clear();
                (void)::write(master_, answers_.data(), answers_.size());
            }
        }
    }
    std::string answers_;
    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> running_{true};
    // Guards output_, which the reader thread fills and take_output empties.
    std::mutex mutex_;
    std::string output_;
    std::thread reader_;
};

TEST(TerminalPixels, ASixelTerminalGetsGraphicsInPixelsOnlyWhatChangedAndTextAsCells) {
    ScriptedTerminal terminal{std::string(sixel_answers)};
    Machine machine;
    TerminalFrontend frontend(terminal.slave(), terminal.slave(), ColourDepth::true_colour, GraphicsChoice::automatic);
    EXPECT_EQ(frontend.graphics(), GraphicsKind::sixel);
    EXPECT_EQ(frontend.answers().colour_registers, 256);
    EXPECT_NE(terminal.take_output().find(TerminalSession::pixel_mouse_on), std::string::npos);

    // 1000x580 pixels, the last row free and a band above it: 320x200 at factor 2, 640x480.
    machine.vga().set_mode(VideoMode::mode13);
    // DAC components run from 0 to 63, so 63 must come out as 255 in the checks below.
    machine.vga().set_palette(9, {63, 0, 0});
    machine.vga().plot(10, 10, 9);
    frontend.present(machine);
    test::SixelCanvas canvas(1000, 600, 20);
    ASSERT_TRUE(canvas.apply(terminal.take_output()));
    EXPECT_EQ(canvas.images, 1);
    EXPECT_EQ(canvas.at(20, 24), (Rgb8{255, 0, 0})) << "source (10, 10): x 2 across, 2.4 down";
    // Column 19 belongs to source column 9, so the doubled pixel must start exactly at 20.
    EXPECT_EQ(canvas.at(19, 24), (Rgb8{0, 0, 0}));
    EXPECT_EQ(canvas.at(639, 479), (Rgb8{0, 0, 0}));
    // An untouched canvas pixel differs from black, which tells "never painted" from "painted
    // black".
    EXPECT_EQ(canvas.at(640, 0), (Rgb8{1, 2, 3})) << "nothing right of the picture";

    // Source row 150 starts at 150 x 2.4 = 360, and 360 / 20 = 18 rows of cells lie above it.
    machine.vga().plot(100, 150, 9);  // drawn rows 360 to 362: text row 18 from pixel 360
    frontend.present(machine);
    const std::string one = terminal.take_output();
    ASSERT_TRUE(canvas.apply(one));
    EXPECT_EQ(canvas.images, 2);
    // Cursor rows count from 1, so text row 18 is addressed as 19; the sixel image must follow the
    // move directly.
    EXPECT_NE(one.find("\x1b[19;1H\x1bP"), std::string::npos);
    EXPECT_EQ(canvas.at(200, 360), (Rgb8{255, 0, 0}));
    frontend.present(machine);
    EXPECT_EQ(terminal.take_output(), "") << "nothing changed, nothing sent";

    // A pixel report lands on the source pixel under it (SGR-Pixels counts from 1).
    terminal.type("\x1b[<0;201;361M");
    frontend.take_events(machine);
    // Report column 201 is pixel 200, and 200 / 2 = 100; row 361 is pixel 360, and 360 / 2.4 =
    // 150. The cast truncates, so a fraction even slightly too small would give the pixel before.
    EXPECT_EQ(static_cast<int>(machine.pointer().x * 320), 100);
    EXPECT_EQ(static_cast<int>(machine.pointer().y * 200), 150);

    machine.vga().set_mode(VideoMode::text);
    frontend.present(machine);
    const std::string text = terminal.take_output();
    EXPECT_EQ(text.find("\x1bP"), std::string::npos) << "text is cells";
    EXPECT_NE(text.find("\x1b[2J"), std::string::npos) << "the picture erased";
}

TEST(TerminalPixels, TooFewColourRegistersAreSaidOnceOnTheFreeLastRow) {
    ScriptedTerminal terminal{"\x1b[?1;0;16S\x1b[6;20;10t\x1b[?62;4c"};
    Machine machine;
    TerminalFrontend frontend(terminal.slave(), terminal.slave(), ColourDepth::true_colour, GraphicsChoice::automatic);
    machine.vga().set_mode(VideoMode::mode13);
    machine.vga().plot(0, 0, 100);  // beyond the 16 registers
    frontend.present(machine);
    // Row 30 is the terminal's last, which the picture leaves free, so the note covers no
    // graphics.
    const std::string note = "\x1b[30;1H\x1b[0mThis terminal has 16 sixel colour registers";
    EXPECT_NE(terminal.take_output().find(note), std::string::npos);
    // Another change, again with a colour beyond the registers, makes the frontend draw once more;
    // without it the missing note would prove nothing.
    machine.vga().plot(1, 0, 101);
    frontend.present(machine);
    EXPECT_EQ(terminal.take_output().find("This terminal"), std::string::npos) << "once";
}

TEST(TerminalPixels, KittysImageIsReplacedInPlaceAndDeletedOnEveryWayOut) {
    {
        ScriptedTerminal terminal{std::string(kitty_answers)};
        Machine machine;
        TerminalFrontend frontend(terminal.slave(), terminal.slave(), ColourDepth::true_colour, GraphicsChoice::automatic);
        EXPECT_EQ(frontend.graphics(), GraphicsKind::kitty);
        EXPECT_EQ(terminal.take_output().find(TerminalSession::pixel_mouse_on), std::string::npos)
            << "no pixel reports where the terminal did not say it has them";
        machine.vga().set_mode(VideoMode::mode13);
        frontend.present(machine);
        const std::string whole = terminal.take_output();
        // Each text row is an image of its own, 640x20 pixels, with the row number as its id. The
        // 480 pixel rows make 24 of them, so the last has id 24.
        EXPECT_NE(whole.find("\x1b[1;1H\x1b_Ga=T,f=24,o=z,q=2,C=1,i=1,p=1,s=640,v=20,"), std::string::npos);
        EXPECT_NE(whole.find("\x1b[24;1H\x1b_Ga=T,f=24,o=z,q=2,C=1,i=24,p=1,s=640,v=20,"), std::string::npos);
        // Source row 1 is drawn from about pixel 2 to 5, inside the first text row, so only image
        // 1 needs replacing.
        machine.vga().plot(1, 1, 4);
        frontend.present(machine);
        const std::string one = terminal.take_output();
        EXPECT_NE(one.find("\x1b[1;1H\x1b_Ga=T,f=24,o=z,q=2,C=1,i=1,p=1,"), std::string::npos) << "same ids";
        EXPECT_EQ(one.find("i=2,"), std::string::npos) << "only the row that changed";
        frontend.finish(machine);
        const std::string out = terminal.take_output();
        const size_t deleted = out.find(KittyEncoder::delete_images);
        EXPECT_NE(deleted, std::string::npos);
        // Nothing may follow the sequence that turns the modes off.
        EXPECT_TRUE(out.ends_with(TerminalSession::modes_off));
    }
    // A way out that skips finish and the destructor (exit from elsewhere) deletes it too.
    ScriptedTerminal terminal{std::string(kitty_answers)};
    // Buffered output would otherwise be copied into the child and written a second time by its
    // exit.
    std::fflush(nullptr);
    // Only the calling thread lives on in the child. The reader thread stays in the parent and
    // answers the child's queries over the shared pseudo-terminal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Machine machine;
        auto* frontend = new TerminalFrontend(terminal.slave(), terminal.slave(), ColourDepth::true_colour,
                                              GraphicsChoice::automatic);  // never deleted
        machine.vga().set_mode(VideoMode::mode13);
        frontend->present(machine);
        // Runs the exit handlers but destroys no local objects, so neither the frontend's
        // destructor nor the terminal's, which would join a thread the child does not have, runs
        // here.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string out = terminal.take_output();
    const size_t image = out.find("\x1b_Ga=T");
    const size_t deleted = out.find(KittyEncoder::delete_images);
    ASSERT_NE(image, std::string::npos);
    // Needed beside the order check: npos is the largest size_t, so a missing deletion would pass
    // as coming after the image.
    EXPECT_NE(deleted, std::string::npos);
    EXPECT_GT(deleted, image);
    EXPECT_TRUE(out.ends_with(TerminalSession::modes_off));
}

TEST(TerminalPixels, ATerminalThatAnswersNothingGetsHalfBlocksWithinTheBound) {
    ScriptedTerminal terminal{""};
    Machine machine;
    const auto start = std::chrono::steady_clock::now();
    TerminalFrontend frontend(terminal.slave(), terminal.slave(), ColourDepth::true_colour, GraphicsChoice::automatic);
    // The constructor does the waiting for answers, so the clock runs around it; the 300 ms are
    // slack for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, detection_bound + 300ms);
    EXPECT_EQ(frontend.graphics(), GraphicsKind::blocks);
    machine.vga().set_mode(VideoMode::mode13);
    // A diagonal gives cells whose upper and lower halves differ. Equal halves are drawn as a
    // blank on a background, and no half block would appear.
    for (int y = 0; y < 50; ++y) machine.vga().plot(y, y, 15);
    frontend.present(machine);
    const std::string out = terminal.take_output();
    EXPECT_EQ(out.find("\x1bP"), std::string::npos);
    EXPECT_NE(out.find("\u2580"), std::string::npos) << "half blocks";

    // Answers that come after the bound (a slow link) never reach the server as keys; a lone
    // Escape after them is a key again.
    terminal.type("\x1b_Gi=31;OK\x1b\\a\x1b[?1;0;256S\x1b[?62;4cb");
    frontend.take_events(machine);
    // The keys typed between and after the late replies survive: 'a' follows the end of the kitty
    // reply, 'b' the c that closes the device attributes.
    EXPECT_EQ(machine.keyboard().pop(), KeyCode::of_character('a'));
    EXPECT_EQ(machine.keyboard().pop(), KeyCode::of_character('b'));
    EXPECT_FALSE(machine.keyboard().pop());
    EXPECT_EQ(frontend.graphics(), GraphicsKind::blocks) << "late answers change nothing";
}

TEST(TerminalPixels, AStopDeletesKittysImageAndContinuingDrawsItAgain) {
    ScriptedTerminal terminal{std::string(kitty_answers)};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own under the test's: a stop signal to an orphaned group is dropped.
        ::setpgid(0, 0);
        Machine machine;
        TerminalFrontend frontend(terminal.slave(), terminal.slave(), ColourDepth::true_colour,
                                  GraphicsChoice::automatic);
        machine.vga().set_mode(VideoMode::mode13);
        frontend.present(machine);
        ::raise(SIGTSTP);
        // Comes before present so that the frontend can act on having been continued.
        frontend.take_events(machine);
        // No pixel has changed since the first present, so an image sent now is due to the stop
        // alone.
        frontend.present(machine);
        ::_exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops; without it the test would wait for an
    // exit that cannot come before SIGCONT.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Taken while the child is stopped, so this holds everything up to the stop and the next call
    // only what follows SIGCONT.
    std::string out = terminal.take_output();
    EXPECT_NE(out.find("\x1b_Ga=T"), std::string::npos);
    EXPECT_TRUE(out.ends_with(std::string(KittyEncoder::delete_images) + "\x1b[0m\x1b[24;1H\r\n" +
                              std::string(TerminalSession::modes_off)))
        << "stopped: no image left, the cursor below the picture's 24 rows, modes off";
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    out = terminal.take_output();
    EXPECT_TRUE(out.starts_with(TerminalSession::mouse_on));
    EXPECT_NE(out.find("\x1b[1;1H\x1b_Ga=T"), std::string::npos) << "drawn whole again";
}

}  // namespace
}  // namespace pc
