// The window names the server it shows and covers the display on F8 f: on a private 1280x800
// Xvfb against vnc_test_server named "test desk", the title reads "Tavrel - test desk
// (127.0.0.1) - F8: viewer keys" once the session runs and loses the note a few seconds later;
// F8 f makes the window the display's size with the 320x200 picture the largest 4:3 that fits
// (1066x800, black bars beside it), F8 f again gives the window back its size, and neither key
// reaches the server; --fullscreen covers the display from the start. Full screen is the window
// manager's to grant, so openbox manages the display here (a window without one keeps its size).

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <sstream>
#include <string>
#include <thread>

#include "e2e/test_server_pictures.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class WindowTitleAndFullScreen : public test_support::WindowSession {
protected:
    void SetUp() override {
        screen_width_ = 1280;
        screen_height_ = 800;
        WindowSession::SetUp();
    }
    // The window's title as xdotool reads it (WM_NAME).
    std::string title() {
        std::string output;
        run_tool({"xdotool", "getwindowname", std::to_string(window_)}, 10s, output);
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return output;
    }
    void expect_title(const std::string& wanted, std::chrono::seconds within) {
        const auto deadline = Clock::now() + within;
        std::string seen;
        while ((seen = title()) != wanted && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
        EXPECT_EQ(seen, wanted) << problem_report();
    }
    // openbox on the display, managing the program's window (framed by now), which is given the
    // focus again. Nothing when openbox is missing (the test skips, or fails under CI).
    bool manage_windows() {
        std::string output;
        if (run_tool({"sh", "-c", "command -v openbox"}, 10s, output) != 0) {
            if (test_support::running_in_ci()) ADD_FAILURE() << "openbox is not installed";
            return false;
        }
        test_support::ChildOptions options;
        options.environment = {{"DISPLAY", display_->name()}};
        window_manager_ = std::make_unique<test_support::ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, options);
        EXPECT_TRUE(window_manager_->started()) << window_manager_->error();
        std::this_thread::sleep_for(1500ms);
        if (window_ != 0) xdotool({"windowactivate", "--sync", std::to_string(window_)});
        return true;
    }
    void TearDown() override {
        WindowSession::TearDown();
        window_manager_.reset();
    }
    void wait_for_window_size(int width, int height) {
        const auto deadline = Clock::now() + step_timeout;
        int w = 0, h = 0;
        while (x11_->window_size(window_, w, h) && (w != width || h != height) && Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }

    std::unique_ptr<test_support::ChildProcess> window_manager_;
};

TEST_F(WindowTitleAndFullScreen, TheTitleNamesTheServerAndF8FCoversTheDisplay) {
    ASSERT_NO_FATAL_FAILURE(start({"--width", "320", "--height", "200", "--name", "test desk"}));
    if (!manage_windows()) GTEST_SKIP() << "openbox is not installed";
    if (HasFailure()) return;
    ASSERT_NO_FATAL_FAILURE(connect_and_choose_mode('1'));
    expect_title("Tavrel - test desk (127.0.0.1) - F8: viewer keys", 20s);
    expect_title("Tavrel - test desk (127.0.0.1)", 15s);
    const int window_width = window_width_, window_height = window_height_;

    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "F8"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "f"}));
    wait_for_window_size(screen_width_, screen_height_);
    // The largest 4:3 picture: as high as the display, 800 * 4 / 3 wide, in the middle.
    const int width = screen_height_ * 4 / 3, left = (screen_width_ - width) / 2;
    const auto deadline = Clock::now() + step_timeout;
    std::ostringstream differences;
    int mismatches = 0;
    do {
        std::this_thread::sleep_for(200ms);
        const test_support::Screenshot shot = x11_->capture(window_);
        ASSERT_EQ(shot.width, screen_width_);
        ASSERT_EQ(shot.height, screen_height_);
        mismatches = 0;
        differences.str("");
        const auto differ = [&](int x, int y, std::uint32_t want) {
            if (shot.at(x, y) == want) return;
            if (++mismatches <= 8) differences << "\n  (" << x << ", " << y << "): " << std::hex << shot.at(x, y) << std::dec;
        };
        for (int row = 0; row < 200; ++row) {
            for (int column = 0; column < 320; ++column) {
                differ(left + (2 * column + 1) * width / 640, (2 * row + 1) * screen_height_ / 400,
                       test_support::mode13h_pixel(column, row, 320, 200));
            }
        }
        for (int y = 0; y < screen_height_; y += 7) {
            for (int x = 0; x < left - 1; ++x) differ(x, y, 0);
            for (int x = left + width + 1; x < screen_width_; ++x) differ(x, y, 0);
        }
    } while (mismatches > 0 && Clock::now() < deadline);
    EXPECT_EQ(mismatches, 0) << differences.str() << problem_report();

    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "F8"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "f"}));
    wait_for_window_size(window_width, window_height);
    for (const std::string& line : server_->lines()) {
        EXPECT_NE(line.rfind("KEY ", 0), 0u) << "a key reached the server: " << line;
    }
}

// --fullscreen: the window covers the display from the start, as the manager (there first, as
// on a desktop) grants it.
TEST_F(WindowTitleAndFullScreen, FullScreenFromTheCommandLineCoversTheDisplay) {
    server_ = std::make_unique<test_support::VncTestServerProcess>(std::vector<std::string>{"--width", "320", "--height", "200"});
    if (!manage_windows()) GTEST_SKIP() << "openbox is not installed";
    ASSERT_NO_FATAL_FAILURE(launch({"--window", "--fullscreen"}));
    wait_for_window_size(screen_width_, screen_height_);
}

}  // namespace

#endif
