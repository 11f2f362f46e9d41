// The viewer's own key in the window: F8 and then a key does what the viewer does for itself, and
// neither key reaches the server. Against vnc_test_server with a 1280x800 desktop (its known
// picture) in the 320x200 mode, through a recording relay: the picture moves by an eighth and by a
// screen, Home goes back to the start (and the pointer resting at an edge moves the view), s shows the scaled overview and back at 1:1 where the pointer
// is, c sends Ctrl+Alt+Del, r asks for the view again, p writes the screen to a PNG file in the
// program's folder, F8 twice sends F8, a key that is no action and Escape send nothing, q ends.

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "e2e/test_server_pictures.h"
#include "support/farewell_text.h"
#include "support/peers/test_picture.h"
#include "support/png_picture.h"
#include "support/recording_relay.h"
#include "support/rfb_messages.h"

namespace {

using namespace std::chrono_literals;

constexpr int desktop_width = 1280, desktop_height = 800;

// The 1:1 view whose top-left pixel shows desktop pixel (x, y).
test_support::ExpectedPicture view_at(int x, int y) {
    return [x, y](int column, int row) {
        return test_support::mode13h_colour(test_support::picture_index(x + column, y + row, desktop_width, desktop_height));
    };
}

class WindowViewerKeys : public test_support::WindowSession {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("tavrel_viewer_keys_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        program_directory_ = folder_.string();
        WindowSession::SetUp();
    }
    void TearDown() override {
        WindowSession::TearDown();
        relay_.reset();
        std::filesystem::remove_all(folder_);
    }

    // F8, then the key (an xdotool key name).
    void viewer_key(const std::string& key) {
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "F8"}));
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", key}));
    }
    void expect_view(const std::string& name, int x, int y) {
        SCOPED_TRACE(name);
        expect_picture(name, 320, 200, view_at(x, y), {0.5});
    }
    std::vector<test_support::ClientUpdateRequest> requests() const {
        return test_support::update_requests(test_support::split_client_messages(relay_->from_client()));
    }

    std::filesystem::path folder_;
    std::unique_ptr<test_support::RecordingRelay> relay_;
};

TEST_F(WindowViewerKeys, EachActionDoesWhatItIsForAndNothingReachesTheServerButItsKeys) {
    ASSERT_NO_FATAL_FAILURE(start({"--width", std::to_string(desktop_width), "--height", std::to_string(desktop_height)}));
    relay_ = std::make_unique<test_support::RecordingRelay>(server_->port());
    ASSERT_NO_FATAL_FAILURE(connect_to_menu(relay_->port()));
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "1"}));
    // The pointer over the middle of the picture, away from its edges (where it would move the view).
    const test_support::PictureArea area = test_support::picture_area(window_width_, window_height_);
    ASSERT_NO_FATAL_FAILURE(point_at(area.x + area.width / 2, area.y + area.height / 2, [this] {
        const std::vector<std::string> lines = server_->lines();
        return std::find(lines.begin(), lines.end(), "POINTER buttons=0 x=160 y=100") != lines.end();
    }));
    expect_picture("start", 320, 200, [](int column, int row) {
        return test_support::mode13h_pixel(column, row, desktop_width, desktop_height);
    }, {0.5});

    // From the start, where the first pixel shows desktop pixel (0, 0), each move held inside the
    // desktop: an eighth of the screen (40 columns, 25 rows), a screen with Ctrl or Page Up/Down.
    struct Move {
        const char* key;
        int x, y;
    };
    for (const Move& move : {Move{"Right", 40, 0}, Move{"Down", 40, 25}, Move{"Next", 40, 225}, Move{"ctrl+Right", 360, 225},
                             Move{"Left", 320, 225}, Move{"Up", 320, 200}, Move{"Prior", 320, 0}, Move{"ctrl+Down", 320, 200},
                             Move{"ctrl+Up", 320, 0}, Move{"ctrl+Left", 0, 0}}) {
        ASSERT_NO_FATAL_FAILURE(viewer_key(move.key));
        ASSERT_NO_FATAL_FAILURE(expect_view(move.key, move.x, move.y));
    }
    ASSERT_NO_FATAL_FAILURE(viewer_key("Home"));
    expect_picture("home", 320, 200, [](int column, int row) {
        return test_support::mode13h_pixel(column, row, desktop_width, desktop_height);
    }, {0.5});

    // The pointer resting at the right edge of the picture moves the view that way, step after
    // step, as far as the desktop goes; back in the middle it moves nothing.
    ASSERT_NO_FATAL_FAILURE(move_pointer(area.x + area.width - 1, area.y + area.height / 2));
    ASSERT_NO_FATAL_FAILURE(expect_view("followed to the right", desktop_width - 320, 0));
    ASSERT_NO_FATAL_FAILURE(move_pointer(area.x + area.width / 2, area.y + area.height / 2));
    ASSERT_NO_FATAL_FAILURE(viewer_key("Home"));

    // The overview: 1280x800 is four times the screen, every cell the average of 4x4 pixels. The
    // bars (the top half of the desktop) show their own colours; the ramp and the checkerboard
    // below are averages.
    ASSERT_NO_FATAL_FAILURE(viewer_key("s"));
    expect_picture("overview", 320, 200, [](int column, int row) {
        if (row >= 100) return test_support::any_colour;
        return test_support::mode13h_colour(test_support::picture_index(column * 4, 0, desktop_width, desktop_height));
    }, {0.5});
    // Back to 1:1 centred on the pointer: over cell (160, 50) of the overview it names a pixel of
    // the block of desktop pixels (640 to 643, 200 to 203) the cell shows.
    size_t pointer_line = 0;
    ASSERT_NO_FATAL_FAILURE(expect_server_line("POINTER buttons=0 x=160 y=100", pointer_line));
    ASSERT_NO_FATAL_FAILURE(move_pointer(area.x + area.width / 2, area.y + area.height / 4));
    ASSERT_NO_FATAL_FAILURE(expect_server_line_starting("POINTER buttons=0 x=64"));
    int pointer_x = 0, pointer_y = 0;
    ASSERT_EQ(std::sscanf(server_->lines().back().c_str(), "POINTER buttons=0 x=%d y=%d", &pointer_x, &pointer_y), 2);
    EXPECT_TRUE(pointer_x >= 640 && pointer_x < 644 && pointer_y >= 200 && pointer_y < 204) << server_->lines().back();
    ASSERT_NO_FATAL_FAILURE(viewer_key("s"));
    const int view_x = pointer_x - 160, view_y = pointer_y - 100;
    ASSERT_NO_FATAL_FAILURE(expect_view("back from the overview", view_x, view_y));

    // r: the whole view asked for again.
    const size_t requests_before = requests().size();
    ASSERT_NO_FATAL_FAILURE(viewer_key("r"));
    const test_support::ClientUpdateRequest again{false, static_cast<std::uint16_t>(view_x),
                                                  static_cast<std::uint16_t>(view_y), 320, 200};
    const auto asked_again = [&] {
        const std::vector<test_support::ClientUpdateRequest> sent = requests();
        return std::find(sent.begin() + static_cast<std::ptrdiff_t>(std::min(requests_before, sent.size())), sent.end(),
                         again) != sent.end();
    };
    for (auto until = std::chrono::steady_clock::now() + 10s; !asked_again() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(asked_again()) << "no request for the view after F8 r";

    // p: the screen in a PNG file in the program's folder, named on standard error.
    ASSERT_NO_FATAL_FAILURE(viewer_key("p"));
    std::filesystem::path snapshot;
    for (auto until = std::chrono::steady_clock::now() + 10s; snapshot.empty() && std::chrono::steady_clock::now() < until;) {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) snapshot = entry.path();
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(snapshot.empty()) << "no snapshot written" << problem_report();
    const std::string name = snapshot.filename().string();
    EXPECT_EQ(name.size(), std::string("tavrel-YYYYMMDD-HHMMSS.png").size()) << name;
    EXPECT_EQ(name.rfind("tavrel-", 0), 0u) << name;
    std::this_thread::sleep_for(200ms);  // the file written whole
    std::string error;
    const std::optional<test_support::PngPicture> picture = test_support::read_png(snapshot.string(), error);
    ASSERT_TRUE(picture) << error;
    ASSERT_EQ(picture->width, 320);
    ASSERT_EQ(picture->height, 200);
    const test_support::ExpectedPicture shown = view_at(view_x, view_y);
    int differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) differing += picture->at(x, y) != shown(x, y);
    EXPECT_EQ(differing, 0) << "pixels of the snapshot unlike the view";

    // c: Ctrl+Alt+Del. F8 twice: F8. A key that is no action, and Escape: nothing. Then a key typed
    // after them goes as it always does.
    size_t next = 0;
    ASSERT_NO_FATAL_FAILURE(viewer_key("c"));
    for (const char* line : {"KEY down=1 keysym=0xffe3", "KEY down=1 keysym=0xffe9", "KEY down=1 keysym=0xffff",
                             "KEY down=0 keysym=0xffff", "KEY down=0 keysym=0xffe9", "KEY down=0 keysym=0xffe3"}) {
        ASSERT_NO_FATAL_FAILURE(expect_server_line(line, next));
    }
    ASSERT_NO_FATAL_FAILURE(viewer_key("F8"));
    ASSERT_NO_FATAL_FAILURE(expect_server_line("KEY down=1 keysym=0xffc5", next));
    ASSERT_NO_FATAL_FAILURE(expect_server_line("KEY down=0 keysym=0xffc5", next));
    ASSERT_NO_FATAL_FAILURE(viewer_key("x"));
    ASSERT_NO_FATAL_FAILURE(viewer_key("Escape"));
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "z"}));
    ASSERT_NO_FATAL_FAILURE(expect_server_line("KEY down=0 keysym=0x7a", next));
    std::vector<std::string> keys;
    for (const std::string& line : server_->lines()) {
        if (line.rfind("KEY ", 0) == 0) keys.push_back(line);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"KEY down=1 keysym=0xffe3", "KEY down=1 keysym=0xffe9", "KEY down=1 keysym=0xffff",
                                              "KEY down=0 keysym=0xffff", "KEY down=0 keysym=0xffe9", "KEY down=0 keysym=0xffe3",
                                              "KEY down=1 keysym=0xffc5", "KEY down=0 keysym=0xffc5", "KEY down=1 keysym=0x7a",
                                              "KEY down=0 keysym=0x7a"}))
        << "no key of the viewer's own reached the server" << problem_report();

    // q: the end of the session, with the farewell.
    ASSERT_NO_FATAL_FAILURE(viewer_key("q"));
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_NE(program_->output().find(test_support::farewell_rows.front()), std::string::npos) << program_->output();
    EXPECT_NE(program_->errors().find("Snapshot written to " + name + "."), std::string::npos) << program_->errors();
}

}  // namespace

#endif
