// How a run in a window begins and ends: the window is the default where there is a display;
// closing it ends the run at once and closes the connection, whether the client waits for a key
// (the menu) or for the server (the main loop), and the last text screen stays readable on
// standard output; a signal ends it with 128 + its number, not as a closed window. An end the
// user did not ask for (a failed start-up, the server going away) stays on the screen until a
// key, a click or a close. A beep on a machine without a sound device says nothing on standard
// error.

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/farewell_text.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* dismissal_title = "Tavrel - press any key to close";

// A port on 127.0.0.1 where nothing listens: one the system just handed out and took back.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

class WindowLifecycleTest : public test_support::WindowSession {
protected:
    // Waits until the window's title asks for a key, while the program keeps running.
    void expect_dismissal_title() {
        const auto deadline = std::chrono::steady_clock::now() + step_timeout;
        while ((window_ = x11_->find_window(dismissal_title)) == 0) {
            ASSERT_FALSE(program_->wait_for_exit(0ms)) << "the program ended without waiting" << problem_report();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no window titled " << dismissal_title
                                                                  << problem_report();
            std::this_thread::sleep_for(50ms);
        }
    }
    // The program still runs a while later.
    void expect_still_waiting() {
        EXPECT_FALSE(program_->wait_for_exit(500ms)) << "the window closed by itself" << problem_report();
    }
};

// A start-up that fails (nothing listens on the port) leaves the dialogue in view: a modifier
// pressed alone does not close it, another key does, and the status is the failure's.
TEST_F(WindowLifecycleTest, AFailedStartUpStaysOnTheScreenUntilAKey) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    const std::uint16_t port = closed_port();
    ASSERT_NE(port, 0);
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "20", "127.0.0.1"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "20", std::to_string(port)}));
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    ASSERT_NO_FATAL_FAILURE(expect_dismissal_title());
    ASSERT_NO_FATAL_FAILURE(expect_still_waiting());
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "shift"}));
    ASSERT_NO_FATAL_FAILURE(expect_still_waiting());

    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "space"}));
    EXPECT_EQ(wait_for_exit(), 1) << problem_report();
    EXPECT_NE(program_->output().find("\nConnecting to server...\n"), std::string::npos) << program_->output();
}

// The server going away ends the session with the farewell (status 0), which stays in view until
// a click, the window's close or a signal; the status stays the session's.
TEST_F(WindowLifecycleTest, TheServerGoingAwayLeavesTheFarewellInViewUntilDismissed) {
    for (const char* dismissal : {"click", "close", "SIGTERM"}) {
        SCOPED_TRACE(dismissal);
        ASSERT_NO_FATAL_FAILURE(start_in_main_loop());
        server_.reset();
        ASSERT_NO_FATAL_FAILURE(expect_dismissal_title());
        ASSERT_NO_FATAL_FAILURE(expect_still_waiting());
        if (std::string(dismissal) == "click") {
            ASSERT_NO_FATAL_FAILURE(xdotool({"mousemove", "--window", std::to_string(window_), "100", "100", "click", "1"}));
        } else if (std::string(dismissal) == "close") {
            ASSERT_TRUE(x11_->ask_to_close(window_));
        } else {
            ::kill(program_->pid(), SIGTERM);
        }
        EXPECT_EQ(wait_for_exit(), 0) << problem_report();
        EXPECT_EQ(program_->output(), test_support::farewell_output());
        program_.reset();
    }
}

// SDL's sound set-up on a machine without a sound card makes ALSA print a screenful of errors.
// The desktop name holds a bell, which the start-up prints, so the beep comes with the report.
TEST_F(WindowLifecycleTest, ABeepWithoutASoundDeviceLeavesStandardErrorEmpty) {
    ::unsetenv("SDL_AUDIODRIVER");  // whatever SDL finds here, as a user's run would
    ASSERT_NO_FATAL_FAILURE(start({"--name", "\a"}));
    ASSERT_NO_FATAL_FAILURE(connect_to_menu());
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Escape"}));
    EXPECT_EQ(wait_for_exit(), 0) << problem_report();
    EXPECT_NE(program_->output().find("Server name: \"\""), std::string::npos) << program_->output();
    EXPECT_EQ(program_->errors(), "");
}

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
