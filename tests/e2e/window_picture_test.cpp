// The program in a window shows the test server's picture in each display mode, every emulated
// pixel where it belongs and in its colour, and Alt+F10 ends it with the farewell on standard
// output.

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/test_server_pictures.h"
#include "support/farewell_text.h"

namespace {

using test_support::mode12h_pixel;
using test_support::mode13h_pixel;
using test_support::text_cell;

struct ModeCase {
    const char* name;
    char key;  // at the mode menu
    int server_width;
    int server_height;
    int columns;  // the emulated screen, in pixels or (text) cells
    int rows;
    std::uint32_t (*expected)(int column, int row, int server_width, int server_height);
    std::vector<double> sample_fractions;
};

void PrintTo(const ModeCase& mode, std::ostream* out) { *out << mode.name; }

class WindowPictureTest : public test_support::WindowSession, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(WindowPictureTest, ShowsTheServersPictureAndAltF10SaysFarewell) {
    const ModeCase& mode = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({"--width", std::to_string(mode.server_width), "--height",
                                   std::to_string(mode.server_height)}));
    ASSERT_NO_FATAL_FAILURE(connect_and_choose_mode(mode.key));
    ASSERT_NO_FATAL_FAILURE(expect_picture(
        mode.name, mode.columns, mode.rows,
        [&](int column, int row) { return mode.expected(column, row, mode.server_width, mode.server_height); },
        mode.sample_fractions));

    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "alt+F10"}));
    EXPECT_EQ(wait_for_exit(), 0) << problem_report();
    EXPECT_EQ(program_->output(), test_support::farewell_output());
    EXPECT_TRUE(server_->wait_for_line("CLIENT GONE", step_timeout)) << problem_report();
    for (const std::string& line : server_->lines()) {
        EXPECT_NE(line.rfind("KEY ", 0), 0u) << "Alt+F10 must not reach the server: " << line;
    }
}

// The graphics modes are sampled at each pixel's centre: a 320x200 pixel is only 2 x 2.4 window
// pixels wide at the smallest size. A text cell is 8 x 9.6, so its edges are sampled too, which
// shows a block that does not fill its cell.
INSTANTIATE_TEST_SUITE_P(
    Modes, WindowPictureTest,
    ::testing::Values(ModeCase{"mode13h", '1', 320, 200, 320, 200, mode13h_pixel, {0.5}},
                      ModeCase{"mode12h", '2', 640, 480, 640, 480, mode12h_pixel, {0.5}},
                      ModeCase{"text80x50", '3', 80, 50, 80, 50, text_cell, {0.2, 0.5, 0.8}}),
    [](const ::testing::TestParamInfo<ModeCase>& mode) { return std::string(mode.param.name); });

// On a big desktop the window opens at twice 640x480; made taller than 4:3, it shows the picture
// at the largest whole factor that fits, centred between black bars, and the pointer follows the
// picture, not the window.
class WindowResizeTest : public test_support::WindowSession {
protected:
    WindowResizeTest() {
        screen_width_ = 1600;
        screen_height_ = 1200;
    }
};

TEST_F(WindowResizeTest, ThePictureKeepsItsShapeAndThePointerItsPlaces) {
    auto mode13h = [](int column, int row) { return mode13h_pixel(column, row, 320, 200); };
    ASSERT_NO_FATAL_FAILURE(start({}));
    EXPECT_EQ(window_width_, 1280);
    EXPECT_EQ(window_height_, 960);
    ASSERT_NO_FATAL_FAILURE(connect_and_choose_mode('1'));
    ASSERT_NO_FATAL_FAILURE(expect_picture("mode13h_twice", 320, 200, mode13h, {0.5}));

    ASSERT_NO_FATAL_FAILURE(xdotool({"windowsize", "--sync", std::to_string(window_), "700", "1000"}));
    ASSERT_NO_FATAL_FAILURE(expect_picture("mode13h_letterboxed", 320, 200, mode13h, {0.5}));

    // 640x480 at (30, 260); each event names the server pixel drawn under the pointer (cell
    // (c, r) shows (c, r) at the start position).
    const std::vector<std::pair<std::pair<int, int>, std::string>> pointer_cases = {
        {{30, 260}, "POINTER buttons=0 x=0 y=0"},
        {{30 + 639, 260 + 479}, "POINTER buttons=0 x=319 y=199"},
        {{30 + 160, 260 + 240}, "POINTER buttons=0 x=80 y=100"},
        {{30 + 160, 100}, "POINTER buttons=0 x=80 y=0"},  // over the bar above: the top edge
        {{5, 990}, "POINTER buttons=0 x=0 y=199"},        // the corner of the bar below
    };
    size_t next = 0;
    for (const auto& [point, event] : pointer_cases) {
        SCOPED_TRACE(event);
        ASSERT_NO_FATAL_FAILURE(move_pointer(point.first, point.second));
        ASSERT_NO_FATAL_FAILURE(expect_server_line(event, next));
    }
}

}  // namespace

#endif
