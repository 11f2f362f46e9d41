/*
 * Drives one end-to-end session: it starts a private display, a test server and the program, types
 * and points through xdotool, and judges the result from window captures and the server's log.
 * SetUp opens the display, then start or launch brings up the processes, and connect_to_menu must
 * come before a mode is picked. Steps that wait poll against a deadline and report the program's
 * errors and the server's log when it passes. Failures inside the helpers are fatal only to the
 * helper itself, so callers wrap each call in ASSERT_NO_FATAL_FAILURE to stop as well.
 */
#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

#include "support/tmux_pane.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* window_title = "Tavrel";
constexpr int text_rows = 25;

std::string hex_colour(std::uint32_t colour) {
    // The mask keeps the number to six digits, so the text is "#rrggbb" plus its terminator, 8 of
    // the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", colour & 0xFFFFFFu);
    return text;
}

// The window point that shows the emulated pixel (column, row) of a screen of columns x rows, at
// `fraction` across the pixel in both directions.
int sample_coordinate(int start, int length, int cells, int cell, double fraction) {
    // The product is a double, so nothing is lost before the cast drops the fraction. For row 1 of
    // 200 in a picture 480 high, at 0.5: 1.5 * 480 / 200 = 3.6, which gives pixel 3, inside the
    // row's span of 2.4 to 4.8.
    return start + static_cast<int>((cell + fraction) * length / cells);
}

// Walks the colon-separated directories in order, so the fixture can skip with a clear reason
// before it runs a tool. Empty entries are passed over, and an unset PATH falls back to the two
// usual directories.
bool program_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

std::string test_name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "window";
    // Parameterised tests have slashes in both parts of their name, as in
    // "Modes/WindowPictureTest"; left in, they would be read as folders when the name becomes a
    // screenshot's file name.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

}  // namespace

PictureArea picture_area(int window_width, int window_height) {
    // The tighter direction decides: 700x1000 gives min(1, 2) = 1, so the picture is 640x480 at
    // (30, 260), while 1280x960 gives 2 and no bars. The floor of 1 keeps the size from becoming
    // zero in a smaller window, where the offsets would turn negative.
    const int factor = std::max(1, std::min(window_width / 640, window_height / 480));
    const int width = 640 * factor;
    const int height = 480 * factor;
    return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

void WindowSession::SetUp() {
    // FAIL and GTEST_SKIP return only from this lambda, so each use below is written as "return
    // missing(...)" to leave SetUp too. A derived fixture has to check HasFatalFailure and
    // IsSkipped after calling this SetUp, since control comes back to it either way.
    auto missing = [](const std::string& what) {
        if (running_in_ci()) {
            FAIL() << what << " (a skip is a failure under CI=true)";
        } else {
            GTEST_SKIP() << what;
        }
    };
    if (!program_on_path("xdotool")) return missing("xdotool is not installed (Debian package xdotool)");
    if (!program_on_path("setxkbmap")) return missing("setxkbmap is not installed (Debian package x11-xkb-utils)");
    if (vnc_test_server_path().empty()) return missing("vnc_test_server was not built (libvncserver missing)");
    std::string why;
    display_ = XvfbDisplay::start(why, screen_width_, screen_height_);
    if (!display_) return missing(why);
    x11_ = X11Client::open(display_->name(), why);
    // A failure here, not a skip: the display has already started, so being unable to open it is
    // no longer a matter of something not installed.
    ASSERT_TRUE(x11_) << why;
    // For the program and the tools, which inherit it: the private display, through X11, and no
    // sound card needed (nor any of the host's disturbed).
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

void WindowSession::TearDown() {
    // Users go before what they use: the program before the server and display it is connected to,
    // the X client before its display. Any of these may still be null when SetUp ended early, and
    // reset accepts that.
    program_.reset();  // SIGTERM if it is still running
    server_.reset();
    x11_.reset();
    display_.reset();
}

std::string WindowSession::problem_report() const {
    std::ostringstream report;
    if (program_) report << "\n--- tavrel standard error:\n" << program_->errors();
    if (server_) {
        const std::vector<std::string> lines = server_->lines();
        report << "\n--- server log (last lines):";
        // The size is unsigned, so the comparison guards the subtraction from wrapping: 45 lines
        // start at index 15, 12 lines at 0.
        for (size_t i = lines.size() > 30 ? lines.size() - 30 : 0; i < lines.size(); ++i) report << "\n" << lines[i];
    }
    return report.str();
}

void WindowSession::start(const std::vector<std::string>& server_options,
                          const std::vector<std::string>& program_options) {
    // Logging is on for every session, because the POINTER and KEY lines that tests look for come
    // from it.
    std::vector<std::string> options = {"--log-input"};
    options.insert(options.end(), server_options.begin(), server_options.end());
    server_ = std::make_unique<VncTestServerProcess>(options);
    ASSERT_TRUE(server_->started()) << server_->error();
    ASSERT_NO_FATAL_FAILURE(launch(program_options));
}

void WindowSession::launch(const std::vector<std::string>& program_options) {
    std::vector<std::string> command = {TAVREL_BINARY};
    command.insert(command.end(), program_options.begin(), program_options.end());
    program_ = std::make_unique<ProgramProcess>(command, std::vector<std::string>{}, program_directory_);
    ASSERT_TRUE(program_->started()) << program_->error();
    const auto deadline = Clock::now() + step_timeout;
    // Window id 0 means not found yet. Each round also asks, without waiting, whether the program
    // has ended, so an early exit is reported at once with its status instead of as a timeout.
    while ((window_ = x11_->find_window(window_title)) == 0) {
        if (const std::optional<int> status = program_->wait_for_exit(0ms)) {
            FAIL() << "tavrel ended with status " << *status << " before its window showed" << problem_report();
        }
        ASSERT_LT(Clock::now(), deadline) << "no window titled " << window_title << problem_report();
        std::this_thread::sleep_for(50ms);
    }
    // This size is read once and not refreshed when a test resizes the window; the picture checks
    // therefore work from the size of each capture.
    ASSERT_TRUE(x11_->window_size(window_, window_width_, window_height_));
    ASSERT_GE(window_width_, 640);
    ASSERT_GE(window_height_, 480);
    // Without a window manager nothing gives a new window the focus; xdotool types to the focus.
    xdotool({"windowfocus", "--sync", std::to_string(window_)});
}

void WindowSession::start_in_main_loop(const std::string& layout) {
    // The layout is set before the program starts, so it is already in place when the window
    // opens. A tool that timed out yields no status, which differs from 0 and fails here too.
    if (!layout.empty()) {
        std::string output;
        ASSERT_EQ(run_tool({"setxkbmap", "-display", display_->name(), layout}, 10s, output), 0) << output;
    }
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_NO_FATAL_FAILURE(connect_and_choose_mode('1'));
    // A PointerEvent shows that the main loop runs. The pointer goes near the picture's bottom
    // right, where no test points first.
    const PictureArea area = picture_area(window_width_, window_height_);
    // Seven eighths across and down: in a 640x480 picture that is (560, 420) from its corner. Any
    // POINTER line counts as arrival, wherever it points, since only the main loop's running is in
    // question.
    ASSERT_NO_FATAL_FAILURE(point_at(area.x + area.width * 7 / 8, area.y + area.height * 7 / 8, [this] {
        for (const std::string& line : server_->lines()) {
            if (line.rfind("POINTER ", 0) == 0) return true;
        }
        return false;
    }));
}

void WindowSession::point_at(int window_x, int window_y, const std::function<bool()>& arrived) {
    const auto deadline = Clock::now() + step_timeout;
    while (true) {
        // Moving to where the pointer already is makes no motion, so each round first steps 4
        // pixels aside; the second move is then a real one and ends on the wanted point.
        ASSERT_NO_FATAL_FAILURE(move_pointer(window_x + 4, window_y));
        ASSERT_NO_FATAL_FAILURE(move_pointer(window_x, window_y));
        if (test_support::poll_until(arrived, 100ms)) return;
        ASSERT_LT(Clock::now(), deadline) << "the server never had the pointer" << problem_report();
    }
}

std::optional<int> WindowSession::run_tool(std::vector<std::string> command, std::chrono::milliseconds timeout,
                                           std::string& output) {
    ProgramProcess tool(std::move(command));
    if (!tool.started()) {
        output = tool.error();
        return std::nullopt;
    }
    // An empty status means the tool was still running at the timeout; callers that compare it
    // with 0 treat that as a failure.
    const std::optional<int> status = tool.wait_for_exit(timeout);
    output = tool.output() + tool.errors();
    return status;
}

void WindowSession::xdotool(std::vector<std::string> arguments) {
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string output;
    const std::optional<int> status = run_tool(command, 10s, output);
    std::string shown;
    for (const std::string& word : arguments) shown += " " + word;
    // The whole command line and the tool's own output go into the message, as a failed step is
    // otherwise hard to place among many similar calls.
    ASSERT_EQ(status, 0) << "xdotool" << shown << ": " << output;
}

void WindowSession::move_pointer(int window_x, int window_y) {
    xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(window_x), std::to_string(window_y)});
}

void WindowSession::connect_and_choose_mode(char mode_key) {
    ASSERT_NO_FATAL_FAILURE(connect_to_menu());
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", std::string(1, mode_key)}));
}

// The client swallows keys while it waits for the server's security type, so the mode key must
// wait for the menu. Its last lines scroll the 25-row screen, which puts text on row 24; before
// the security wait has ended the dialogue has not gone beyond row 12.
void WindowSession::connect_to_menu() { connect_to_menu(server_->port()); }

void WindowSession::connect_to_menu(std::uint16_t port) {
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "20", "127.0.0.1"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "20", std::to_string(port)}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    // With a server of the test's own there is no log to consult, and the screen alone shows
    // progress.
    if (server_) {
        ASSERT_TRUE(server_->wait_for_line("CLIENT CONNECTED", step_timeout)) << problem_report();
    }
    const auto deadline = Clock::now() + step_timeout;
    while (true) {
        const Screenshot shot = x11_->capture(window_);
        // A capture without a size is simply tried again until the deadline.
        if (shot.width > 0) {
            const PictureArea area = picture_area(shot.width, shot.height);
            // The band is the 24th of the 25 rows, index 23, less 2 pixels at each edge so that
            // neighbouring rows cannot count. For a picture 480 high at the top of the window, top
            // is 441 + 2 = 443 and bottom 460 - 2 = 458. Any pixel there that is not black means
            // the menu has scrolled into view.
            const int top = area.y + area.height * 23 / text_rows + 2;
            const int bottom = area.y + area.height * 24 / text_rows - 2;
            for (int y = top; y < bottom; ++y) {
                for (int x = area.x; x < area.x + area.width / 2; ++x) {
                    if (shot.at(x, y) != 0) return;
                }
            }
        }
        ASSERT_LT(Clock::now(), deadline) << "the mode menu did not show" << problem_report();
        std::this_thread::sleep_for(100ms);
    }
}

void WindowSession::expect_picture(const std::string& name, int columns, int rows, const ExpectedPicture& expected,
                                   const std::vector<double>& sample_fractions) {
    const auto deadline = Clock::now() + step_timeout;
    Screenshot shot;
    std::ostringstream differences;
    size_t mismatches = 0;
    while (true) {
        shot = x11_->capture(window_);
        ASSERT_GT(shot.width, 0) << "the window is gone" << problem_report();
        const PictureArea area = picture_area(shot.width, shot.height);
        // Count and text start afresh with each capture, so a failure describes the last
        // screenshot, the same one that is saved.
        mismatches = 0;
        differences.str("");
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const std::uint32_t want = expected(column, row);
                // The marker has its top byte set, so it cannot be mistaken for a 0xRRGGBB colour;
                // black is plain 0 and is still checked.
                if (want == any_colour) continue;
                // The fractions are used in both directions, so three of them give nine samples
                // per cell.
                for (const double fy : sample_fractions) {
                    for (const double fx : sample_fractions) {
                        const int x = sample_coordinate(area.x, area.width, columns, column, fx);
                        const int y = sample_coordinate(area.y, area.height, rows, row, fy);
                        const std::uint32_t got = shot.at(x, y);
                        if (got == want) continue;
                        // Counting goes on past eight, and only the text stops there; the message
                        // still gives the full number.
                        if (++mismatches <= 8) {
                            differences << "\n  pixel (" << column << ", " << row << ") at window (" << x << ", " << y
                                        << "): " << hex_colour(got) << ", expected " << hex_colour(want);
                        }
                    }
                }
            }
        }
        // Around the picture, black bars.
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
                if (inside || shot.at(x, y) == 0) continue;
                if (++mismatches <= 8) {
                    differences << "\n  window (" << x << ", " << y << ") outside the picture: " << hex_colour(shot.at(x, y));
                }
            }
        }
        if (mismatches == 0) break;
        // The deadline is looked at after the comparison, so the last capture is judged too.
        // Leaving by break rather than an assertion lets the screenshot be written before the test
        // fails.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(200ms);
    }
    if (const char* directory = std::getenv("TAVREL_SCREENSHOT_DIR"); directory && mismatches == 0) {
        write_ppm(std::string(directory) + "/window_" + name + ".ppm", shot);
    }
    if (mismatches != 0) {
        // The result of mkdir is not needed: the folder often exists already, and the message
        // names the file only if writing it succeeded.
        const std::string directory = std::string(TAVREL_BUILD_DIR) + "/e2e-screenshots";
        ::mkdir(directory.c_str(), 0755);
        const std::string path = directory + "/" + test_name() + ".ppm";
        const bool saved = write_ppm(path, shot);
        FAIL() << name << ": " << mismatches << " samples differ after " << step_timeout.count() << " s"
               << differences.str() << (saved ? "\n  screenshot: " + path : std::string()) << problem_report();
    }
}

void WindowSession::expect_server_line_starting(const std::string& start) {
    const auto deadline = Clock::now() + step_timeout;
    while (true) {
        // The whole log is searched each time, so a line written before this call also satisfies
        // it.
        for (const std::string& line : server_->lines()) {
            if (line.rfind(start, 0) == 0) return;
        }
        ASSERT_LT(Clock::now(), deadline) << "the server logged no line starting \"" << start << "\"" << problem_report();
        std::this_thread::sleep_for(20ms);
    }
}

void WindowSession::expect_server_line(const std::string& line, size_t& next) {
    const auto deadline = Clock::now() + step_timeout;
    while (true) {
        const std::vector<std::string> lines = server_->lines();
        // Lines between next and the match are passed over, not refused: with next at 3 and a
        // match at index 5, next becomes 6. On a timeout it stays as it was.
        for (size_t i = next; i < lines.size(); ++i) {
            if (lines[i] == line) {
                next = i + 1;
                return;
            }
        }
        ASSERT_LT(Clock::now(), deadline) << "the server did not log \"" << line << "\" (from line " << next << ")"
                                          << problem_report();
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<int> WindowSession::wait_for_exit() {
    const std::optional<int> status = program_->wait_for_exit(step_timeout);
    // A non-fatal check, because fatal assertions need a function returning void. The caller then
    // receives an empty status, which also fails a comparison with an exit code.
    EXPECT_TRUE(status) << "tavrel did not end" << problem_report();
    return status;
}

}  // namespace test_support

#endif
