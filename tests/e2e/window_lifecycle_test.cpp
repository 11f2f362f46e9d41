// How a run in a window begins and ends: the window is the default where there is a display;
// closing it ends the run at once and closes the connection, whether the client waits for a key
// (the menu) or for the server (the main loop), and the last text screen stays readable on
// standard output; a signal ends it with 128 + its number, not as a closed window.

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <csignal>
#include <string>

namespace {

class WindowLifecycleTest : public test_support::WindowSession {};

// Shown once, when it can be drawn in: not a first window that vanishes and comes back as
// another (which a desktop shows as a flicker, and where a tool that found the first one fails).
TEST_F(WindowLifecycleTest, TheWindowIsShownOnce) {
    x11_->watch_top_level_maps();
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_NO_FATAL_FAILURE(connect_to_menu());  // start-up has long finished with the window
    EXPECT_EQ(x11_->top_level_maps(), 1);
}

TEST_F(WindowLifecycleTest, ClosingTheWindowAtTheMenuEndsTheRunAndLeavesTheText) {
    // No option: with a display, the window is the frontend.
    ASSERT_NO_FATAL_FAILURE(start({}, {}));
    ASSERT_NO_FATAL_FAILURE(connect_to_menu());
    ASSERT_TRUE(x11_->ask_to_close(window_));
    EXPECT_EQ(wait_for_exit(), 0) << problem_report();
    EXPECT_TRUE(server_->wait_for_line("CLIENT GONE", step_timeout)) << problem_report();
    const std::string text = program_->output();
    EXPECT_NE(text.find("\nChecking for mouse... found!\n"), std::string::npos) << text;
    const std::string menu_end =
        "\n3) 80x50 16-color text mode (even more experimental!)\nPress escape to disconnect and exit.\n";
    EXPECT_TRUE(text.ends_with(menu_end)) << text;
}

TEST_F(WindowLifecycleTest, ClosingTheWindowInTheMainLoopEndsTheRunAndTheConnection) {
    ASSERT_NO_FATAL_FAILURE(start_in_main_loop());
    ASSERT_TRUE(x11_->ask_to_close(window_));
    EXPECT_EQ(wait_for_exit(), 0) << problem_report();
    EXPECT_TRUE(server_->wait_for_line("CLIENT GONE", step_timeout)) << problem_report();
}

TEST_F(WindowLifecycleTest, SigtermEndsTheRunWithItsStatus) {
    ASSERT_NO_FATAL_FAILURE(start_in_main_loop());
    ::kill(program_->pid(), SIGTERM);
    EXPECT_EQ(wait_for_exit(), 128 + SIGTERM) << problem_report();
    EXPECT_TRUE(server_->wait_for_line("CLIENT GONE", step_timeout)) << problem_report();
}

}  // namespace

#else

#include <gtest/gtest.h>

#include "support/xvfb_display.h"

// Without SDL (no window frontend) or without Xlib for the tests, the window tests above are not
// built: say so, and fail where every piece is expected.
TEST(WindowEndToEnd, NeedsTheWindowFrontendAndXlib) {
    const char* why = "built without the window frontend (SDL2) or without Xlib (libx11-dev) for the tests";
    if (test_support::running_in_ci()) FAIL() << why;
    GTEST_SKIP() << why;
}

#endif
