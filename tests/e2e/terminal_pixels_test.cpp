// The built program with --terminal in real terminals that draw pixels, on a private Xvfb,
// against the libvncserver test server: xterm started as a VT340 with 256 colour registers
// (sixel), kitty (its own protocol), and foot (sixel) on a headless sway, each found by asking it
// (auto). The terminal's window (a
// screenshot, xwd) must show the picture Tavrel's own --snapshot saves of the same server, scaled
// to 4:3 by a whole factor, every pixel within `tolerance` of each component (sixel colours are
// whole percents). Then a way out (SIGTERM, SIGHUP, the server gone): the status it calls for,
// the terminal's settings as before, and kitty's images gone.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "servers_session.h"
#include "support/child_process.h"
#include "support/png_picture.h"
#include "support/ppm_picture.h"
#include "support/program_process.h"
#include "support/vnc_test_server_process.h"
#include "support/wayvnc_server.h"
#include "support/xvfb_display.h"

namespace {

using namespace std::chrono_literals;

constexpr int tolerance = 3;

struct XtermCase {
    const char* name;
    const char* terminal;  // xterm or kitty
    char mode;
    int factor;  // the factor expected: xterm's 6x13 cells, 120 of them, 720 pixels across; 0: any
    enum class Ending { sigterm, sighup, server_gone } ending = Ending::sigterm;
};

void PrintTo(const XtermCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> terminal_command(const XtermCase& c, const std::string& script) {
    if (std::string(c.terminal) == "kitty") {
        return {"kitty", "-o", "initial_window_width=720", "-o", "initial_window_height=780", "-o",
                "remember_window_size=no", "-o", "window_padding_width=0", "-o",
                "placement_strategy=top-left", "sh", script};
    }
    return {"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-b", "0",
            "-bw", "0", "-geometry", "120x60+0+0", "-e", "sh", script};
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool close_enough(test_support::Rgb8 shown, std::uint32_t want) {
    const auto near = [](int a, int b) { return std::abs(a - b) <= tolerance; };
    return near(shown.r, static_cast<int>(want >> 16 & 0xFF)) && near(shown.g, static_cast<int>(want >> 8 & 0xFF)) &&
           near(shown.b, static_cast<int>(want & 0xFF));
}

// The pixels of the screenshot that differ from the snapshot scaled by `factor` to 4:3 from the
// window's top-left corner (xterm with no border at +0+0).
// `where`, when given, gets the box around them.
long differing_pixels(const test_support::RgbPicture& shot, const test_support::PngPicture& snapshot, int factor,
                      std::string* where = nullptr) {
    const int width = snapshot.width * factor;
    const int height = snapshot.width * 3 / 4 * factor;
    if (width > shot.width || height > shot.height) return -1;
    long differing = 0;
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t want = snapshot.at(x * snapshot.width / width, y * snapshot.height / height);
            if (close_enough(shot.at(x, y), want)) continue;
            ++differing;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (where && differing > 0) {
        *where = "from (" + std::to_string(left) + ", " + std::to_string(top) + ") to (" + std::to_string(right) +
                 ", " + std::to_string(bottom) + ")";
    }
    return differing;
}

std::optional<test_support::RgbPicture> x_screenshot(const std::string& display) {
    std::string ppm;
    const auto status = test_support::run_command(
        {"sh", "-c", "xwd -root -silent | convert xwd:- ppm:-"}, {{"DISPLAY", display}}, 20s, &ppm);
    if (status != 0) return std::nullopt;
    std::string why;
    return test_support::parse_ppm(ppm, why);
}

class PixelTerminal : public testing::TestWithParam<XtermCase> {
protected:
    void SetUp() override {
        if (test_support::vnc_test_server_path().empty()) SKIP_OR_FAIL_WITHOUT("vnc_test_server was not built");
        const bool foot = std::string(GetParam().terminal) == "foot";
        for (const char* tool : {GetParam().terminal, foot ? "sway" : "xwd", foot ? "grim" : "convert"}) {
            if (test_support::run_command({"sh", "-c", std::string("command -v ") + tool}, {}, 10s) != 0) {
                SKIP_OR_FAIL_WITHOUT(std::string(tool) + " is not installed");
            }
        }
        directory_ = std::filesystem::temp_directory_path() /
                     ("tavrel_sixel_xterm_" + std::to_string(::getpid()) + "_" + GetParam().name);
        std::filesystem::create_directories(directory_);
        // foot runs as the compositor's user, who writes the script's files here.
        std::filesystem::permissions(directory_, std::filesystem::perms::all);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::filesystem::path directory_;
};

TEST_P(PixelTerminal, ShowsTheSnapshotsPictureScaledAndGivesTheTerminalBack) {
    const XtermCase& c = GetParam();
    auto server = std::make_unique<test_support::VncTestServerProcess>(std::vector<std::string>{"--width", "320", "--height", "200"});
    ASSERT_TRUE(server->started()) << server->error();
    const std::string address = "127.0.0.1::" + std::to_string(server->port());
    const std::string mode(1, c.mode);

    const std::string snapshot_path = (directory_ / "snapshot.png").string();
    test_support::ProgramProcess snapshot({TAVREL_BINARY, "--headless", "--mode", mode, "--snapshot", snapshot_path, address});
    snapshot.close_input();
    ASSERT_EQ(snapshot.wait_for_exit(20s), 0) << snapshot.errors();
    std::string error;
    const std::optional<test_support::PngPicture> picture = test_support::read_png(snapshot_path, error);
    ASSERT_TRUE(picture) << error;

    const std::filesystem::path script = directory_ / "run.sh";
    const std::string d = directory_.string();
    // The terminal may run as another user (foot, as the compositor's), who cannot always reach
    // the build folder (a clone in a private temporary folder): it runs a copy of the program here.
    const std::filesystem::path program = directory_ / "tavrel";
    std::filesystem::copy_file(TAVREL_BINARY, program, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms::all);
    std::ofstream(script) << "stty -g > " << d << "/before\n"
                          << program.string() << " --terminal --mode " << mode << " " << address << " < /dev/tty 2> " << d
                          << "/errors &\n"
                          << "echo $! > " << d << "/pid\n"
                          << "wait $!\necho $? > " << d << "/status.new\n"
                          << "stty -g > " << d << "/after\nmv " << d << "/status.new " << d << "/status\nsleep 600\n";
    std::string why;
    // xterm and kitty on a private Xvfb, each alone at its top-left corner; foot on a headless
    // sway, its one window filling the output without a border.
    std::unique_ptr<test_support::XvfbDisplay> display;
    std::unique_ptr<test_support::WayvncServer> sway;
    std::unique_ptr<test_support::ChildProcess> terminal;
    std::function<std::optional<test_support::RgbPicture>()> screenshot;
    if (std::string(c.terminal) == "foot") {
        sway = test_support::WayvncServer::start(why, {1024, 800, "#000000"});
        ASSERT_TRUE(sway) << why;
        ASSERT_TRUE(sway->sway_command("default_border none", why)) << why;
        // grim draws the pointer in: off the picture with it.
        ASSERT_TRUE(sway->sway_command("seat * cursor set 1020 790", why)) << why;
        ASSERT_TRUE(sway->sway_command("exec foot -o pad=0x0 sh " + script.string(), why)) << why;
        screenshot = [&sway] {
            std::string ignored;
            return sway->screenshot(ignored);
        };
    } else {
        display = test_support::XvfbDisplay::start(why, 1024, 900, 24);
        ASSERT_TRUE(display) << why;
        test_support::ChildOptions options;
        options.environment = {{"DISPLAY", display->name()}, {"TMUX", std::nullopt}};
        terminal = std::make_unique<test_support::ChildProcess>(terminal_command(c, script.string()), options);
        ASSERT_TRUE(terminal->started()) << terminal->error();
        screenshot = [&display] { return x_screenshot(display->name()); };
    }

    long best = -1;
    int factor_seen = 0;
    std::string where;
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(300ms);
        const auto shot = screenshot();
        if (!shot) continue;
        for (int factor = 1; factor <= 4; ++factor) {
            std::string box;
            const long differing = differing_pixels(*shot, *picture, factor, &box);
            if (differing >= 0 && (best < 0 || differing < best)) {
                where = box;
                best = differing;
                factor_seen = factor;
            }
        }
        if (best == 0) break;
    }
    EXPECT_EQ(best, 0) << "pixels off by more than " << tolerance << " at the best factor, " << factor_seen << ", "
                       << where
                       << "; errors: " << read_text(directory_ / "errors");
    if (c.factor > 0) {
        EXPECT_EQ(factor_seen, c.factor);
    }

    const std::string pid = read_text(directory_ / "pid");
    ASSERT_FALSE(pid.empty());
    if (c.ending == XtermCase::Ending::server_gone) {
        server.reset();
    } else {
        ASSERT_EQ(::kill(std::stoi(pid), c.ending == XtermCase::Ending::sighup ? SIGHUP : SIGTERM), 0);
    }
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !std::filesystem::exists(directory_ / "status") && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
    }
    const char* status = c.ending == XtermCase::Ending::server_gone ? "0\n"
                         : c.ending == XtermCase::Ending::sighup   ? "129\n"
                                                                    : "143\n";
    EXPECT_EQ(read_text(directory_ / "status"), status);
    if (std::string(c.terminal) == "kitty") {
        // Kitty's images float over the text: they must go with the program.
        std::this_thread::sleep_for(300ms);
        const auto after = screenshot();
        ASSERT_TRUE(after);
        const long total = static_cast<long>(picture->width) * factor_seen * picture->width * 3 / 4 * factor_seen;
        EXPECT_GT(differing_pixels(*after, *picture, factor_seen), total / 2) << "the picture is still there";
    }
    EXPECT_EQ(read_text(directory_ / "after"), read_text(directory_ / "before"));
    EXPECT_FALSE(read_text(directory_ / "before").empty());
}

INSTANTIATE_TEST_SUITE_P(Terminals, PixelTerminal,
                         testing::Values(XtermCase{"xterm_mode_1", "xterm", '1', 2},
                                         XtermCase{"xterm_mode_2", "xterm", '2', 1},
                                         XtermCase{"kitty_mode_1", "kitty", '1', 0},
                                         XtermCase{"foot_mode_1", "foot", '1', 0},
                                         XtermCase{"kitty_server_gone", "kitty", '1', 0, XtermCase::Ending::server_gone},
                                         XtermCase{"xterm_sighup", "xterm", '1', 2, XtermCase::Ending::sighup}),
                         [](const testing::TestParamInfo<XtermCase>& param) { return std::string(param.param.name); });

}  // namespace
