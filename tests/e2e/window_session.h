#pragma once
// The built program in a window on a private Xvfb, against vnc_test_server --log-input: the
// fixture types the address, the port and the display mode into the window with xdotool, reads
// the window back through a small X client, and sees what reached the server in its log.
//
// Without Xvfb, xdotool, setxkbmap, the test server or an SDL build the tests skip, except under
// CI=true, where a skip would hide a missing piece and is a failure. Every wait is bounded, so a
// hang fails. A picture that does not match is saved as build/e2e-screenshots/<test>.ppm; with
// TAVREL_SCREENSHOT_DIR set, every matching picture is saved there as window_<name>.ppm.

#if defined(TAVREL_HAVE_WINDOW) && defined(TAVREL_TEST_HAVE_X11)
#define TAVREL_WINDOW_END_TO_END 1

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/x11_client.h"
#include "support/program_process.h"
#include "support/vnc_test_server_process.h"
#include "support/xvfb_display.h"

namespace test_support {

// Where the emulated screen lies in the window: 640x480 times the largest whole factor that fits,
// centred; smaller windows are not used here.
struct PictureArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
PictureArea picture_area(int window_width, int window_height);

// The colour an emulated pixel (column, row) should show, 0xRRGGBB, or any_colour for a pixel
// whose colour does not matter.
using ExpectedPicture = std::function<std::uint32_t(int column, int row)>;
inline constexpr std::uint32_t any_colour = 0xFF000000u;

class WindowSession : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds step_timeout{20};

    void SetUp() override;
    void TearDown() override;

    // Starts vnc_test_server --log-input with `server_options`, then tavrel with
    // `program_options`, and waits until its window is on the screen and has the keyboard focus.
    void start(const std::vector<std::string>& server_options,
               const std::vector<std::string>& program_options = {"--window"});
    // Starts tavrel alone (for a server of the test's own) and waits for its focused window.
    void launch(const std::vector<std::string>& program_options = {"--window"});
    // Runs the program against a 320x200 server in the first mode (whose pointer range is twice
    // the screen's width) until its main loop runs, after switching the display's keyboard to
    // `layout` when one is given.
    void start_in_main_loop(const std::string& layout = {});
    // Types the address and the server's port at the prompts and waits for the mode menu.
    void connect_to_menu();
    // The same for a server on 127.0.0.1 at `port` that is not the fixture's.
    void connect_to_menu(std::uint16_t port);
    // That, then picks the mode with `mode_key` ('1', '2' or '3').
    void connect_and_choose_mode(char mode_key);

    // Runs a short command (xdotool, setxkbmap) to its end: its exit status, or none when it did
    // not end within `timeout` (it is then killed); its output and errors go to `output`.
    static std::optional<int> run_tool(std::vector<std::string> command, std::chrono::milliseconds timeout,
                                       std::string& output);
    // Runs xdotool with these arguments on the display; fails the test unless it succeeds.
    void xdotool(std::vector<std::string> arguments);
    // xdotool mousemove to a point of the window.
    void move_pointer(int window_x, int window_y);
    // Moves the pointer to (window_x, window_y), from a few pixels beside it, again and again
    // until `arrived` says the server has it: the program sends nothing until the mouse moves
    // after its main loop has begun, and a move made before that is only taken as where it is.
    void point_at(int window_x, int window_y, const std::function<bool()>& arrived);

    // Waits until the window shows `expected` for every emulated pixel of a screen of
    // `columns` x `rows`, sampled at the given fractions across each pixel, and black around the
    // picture. On a timeout the test fails, naming the first pixels that differ, and the last
    // screenshot is written to a file.
    void expect_picture(const std::string& name, int columns, int rows, const ExpectedPicture& expected,
                        const std::vector<double>& sample_fractions);

    // Waits for a line of the server's log that starts with `start`.
    void expect_server_line_starting(const std::string& start);
    // Waits for `line` in the server's log at index `next` or later; on success `next` moves past
    // it, so a sequence of calls checks order. Fails the test on a timeout.
    void expect_server_line(const std::string& line, size_t& next);

    // The program's exit status once it ended within the step timeout (fails the test otherwise).
    std::optional<int> wait_for_exit();

    std::string problem_report() const;  // the program's stderr and the server's log, for messages

    // The virtual screen's size; a fixture may change it before SetUp.
    int screen_width_ = 1024;
    int screen_height_ = 768;
    // Where the program runs (where it writes its snapshots); empty: the test's own folder.
    std::string program_directory_;

    std::unique_ptr<XvfbDisplay> display_;
    std::unique_ptr<X11Client> x11_;
    std::unique_ptr<VncTestServerProcess> server_;
    std::unique_ptr<ProgramProcess> program_;
    X11Client::WindowId window_ = 0;
    int window_width_ = 0;
    int window_height_ = 0;
};

}  // namespace test_support

#endif
