// The built program as a command-line screenshot tool: --headless --snapshot FILE against the
// libvncserver test server, the dialogue typed on standard input, in each display mode. The PNG
// file must show the server's picture as the screen shows it, pixel for pixel, and the run ends
// with the farewell and status 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "e2e/test_server_pictures.h"
#include "servers_session.h"
#include "support/farewell_text.h"
#include "support/png_picture.h"
#include "support/program_process.h"
#include "support/recording_relay.h"
#include "support/vnc_test_server_process.h"

namespace {

using namespace std::chrono_literals;
using test_support::PngPicture;

struct SnapshotCase {
    const char* name;
    char key;  // at the mode menu
    int server_width;
    int server_height;
    int width;  // of the picture
    int height;
    // The picture's pixel (x, y) as 0xRRGGBB.
    std::uint32_t (*expected)(int x, int y, int server_width, int server_height);
};

void PrintTo(const SnapshotCase& c, std::ostream* out) { *out << c.name; }

// Text cells are 8x8 pixels, and every cell holds a block that fills it.
std::uint32_t text_pixel(int x, int y, int server_width, int server_height) {
    return test_support::text_cell(x / 8, y / 8, server_width, server_height);
}

class SnapshotTool : public ::testing::TestWithParam<SnapshotCase> {
protected:
    void SetUp() override {
        if (test_support::vnc_test_server_path().empty()) {
            SKIP_OR_FAIL_WITHOUT("vnc_test_server was not built (no libvncserver)");
        }
        directory_ = std::filesystem::temp_directory_path() /
                     ("tavrel_snapshot_e2e_" + std::to_string(::getpid()) + "_" + GetParam().name);
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
};

TEST_P(SnapshotTool, SavesTheServersPicturePixelForPixel) {
    const SnapshotCase& c = GetParam();
    test_support::VncTestServerProcess server(
        {"--width", std::to_string(c.server_width), "--height", std::to_string(c.server_height)});
    ASSERT_TRUE(server.started()) << server.error();
    test_support::RecordingRelay relay(server.port());
    const std::string path = (directory_ / "screen.png").string();

    test_support::ProgramProcess tavrel({TAVREL_BINARY, "--headless", "--snapshot", path});
    ASSERT_TRUE(tavrel.started()) << tavrel.error();
    ASSERT_TRUE(tavrel.write_input(servers::connect_keys(relay.port())));
    // A key typed before the menu would be swallowed by the security wait.
    ASSERT_TRUE(servers::wait_for_client_bytes(relay, servers::opening_bytes_through_set_encodings, 20s))
        << tavrel.errors();
    ASSERT_TRUE(tavrel.write_input(std::string(1, c.key)));

    EXPECT_EQ(tavrel.wait_for_exit(20s), 0) << tavrel.output() << tavrel.errors();
    EXPECT_EQ(tavrel.output(), test_support::farewell_output());
    EXPECT_EQ(tavrel.errors(), "");
    EXPECT_TRUE(server.wait_for_line("CLIENT GONE", 10s));

    std::string error;
    const std::optional<PngPicture> picture = test_support::read_png(path, error);
    ASSERT_TRUE(picture) << error;
    EXPECT_TRUE(picture->eight_bit_rgb);
    ASSERT_EQ(picture->width, c.width);
    ASSERT_EQ(picture->height, c.height);
    size_t differing = 0;
    std::ostringstream first;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const std::uint32_t want = c.expected(x, y, c.server_width, c.server_height);
            if (picture->at(x, y) == want) continue;
            if (++differing <= 5) {
                first << "\n  (" << x << ", " << y << ") is " << test_support::hex_colour(picture->at(x, y))
                      << ", want " << test_support::hex_colour(want);
            }
        }
    }
    EXPECT_EQ(differing, 0u) << "pixels differ:" << first.str();
}

// As a command-line tool: the server and the mode on the command line and standard input closed
// from the start (as from cron); the picture is the run's end. Without a mode the end of input is
// told as a failure instead of leaving the menu waiting.
TEST_P(SnapshotTool, TakesTheServerAndTheModeFromTheCommandLineWithNoInput) {
    const SnapshotCase& c = GetParam();
    test_support::VncTestServerProcess server(
        {"--width", std::to_string(c.server_width), "--height", std::to_string(c.server_height)});
    ASSERT_TRUE(server.started()) << server.error();
    const std::string path = (directory_ / "screen.png").string();
    const std::string address = "127.0.0.1::" + std::to_string(server.port());

    test_support::ProgramProcess tavrel(
        {TAVREL_BINARY, "--headless", "--mode", std::string(1, c.key), "--snapshot", path, address});
    ASSERT_TRUE(tavrel.started()) << tavrel.error();
    tavrel.close_input();
    EXPECT_EQ(tavrel.wait_for_exit(20s), 0) << tavrel.output() << tavrel.errors();
    std::string error;
    const std::optional<PngPicture> picture = test_support::read_png(path, error);
    ASSERT_TRUE(picture) << error;
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->at(c.width / 2, c.height / 2), c.expected(c.width / 2, c.height / 2, c.server_width, c.server_height));

    if (c.key != '1') return;
    std::filesystem::remove(path);
    test_support::ProgramProcess without_mode({TAVREL_BINARY, "--headless", "--snapshot", path, address});
    ASSERT_TRUE(without_mode.started()) << without_mode.error();
    without_mode.close_input();
    EXPECT_EQ(without_mode.wait_for_exit(20s), 1) << without_mode.output();
    EXPECT_NE(without_mode.output().find("The input ended before a display mode was chosen (--mode chooses one)."),
              std::string::npos)
        << without_mode.output();
    EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SnapshotTool,
    ::testing::Values(SnapshotCase{"mode13h", '1', 320, 200, 320, 200, test_support::mode13h_pixel},
                      SnapshotCase{"mode12h", '2', 640, 480, 640, 480, test_support::mode12h_pixel},
                      SnapshotCase{"text80x50", '3', 80, 50, 640, 400, text_pixel}),
    [](const ::testing::TestParamInfo<SnapshotCase>& c) { return std::string(c.param.name); });

}  // namespace
