// The built program with --terminal in real terminals that draw pixels, on a private Xvfb,
// against the libvncserver test server: xterm started as a VT340 with 256 colour registers
// (sixel), kitty (its own protocol), and foot (sixel) on a headless sway, each found by asking it
// (auto). The terminal's window (a
// screenshot, xwd) must show the picture Tavrel's own --snapshot saves of the same server, scaled
// to 4:3 by a whole factor, every pixel within `tolerance` of each component (sixel colours are
// whole percents). Then a way out (SIGTERM, SIGHUP, the server gone, Alt+F10, a stop with fg
// after it, then Alt+F10): the status it calls for, the terminal's settings as before, kitty's
// images gone (and, after Alt+F10, the picture under the farewell's text), xterm's own title back.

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
    // Alt+F10 typed; a stop (the SIGTSTP a shell's Ctrl+Z sends: typed into the program, Ctrl+Z goes
    // to the server) with the shell's fg after it, then Alt+F10.
    enum class Ending { sigterm, sighup, server_gone, alt_f10, stop_and_continue } ending = Ending::sigterm;
    bool typed_ending() const { return ending == Ending::alt_f10 || ending == Ending::stop_and_continue; }
};

void PrintTo(const XtermCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> terminal_command(const XtermCase& c, const std::string& script) {
    if (std::string(c.terminal) == "kitty") {
        return {"kitty", "-o", "initial_window_width=720", "-o", "initial_window_height=780", "-o",
                "remember_window_size=no", "-o", "window_padding_width=0", "-o",
                "placement_strategy=top-left", "sh", script};
    }
    return {"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-b", "0", "-bw", "0",
            "-geometry", "120x60+0+0", "-T", "plain", "-e", c.typed_ending() ? "bash" : "sh", script};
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

    // xterm's title (its window's name), until `wanted` holds or 10 s have passed.
    static bool wait_for_title(const std::string& display, const std::function<bool(const std::string&)>& wanted) {
        std::string title;
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            title.clear();
            test_support::run_command({"sh", "-c", "xdotool getwindowname $(xdotool search --class xterm | head -1)"},
                                      {{"DISPLAY", display}}, 10s, &title);
            while (!title.empty() && title.back() == '\n') title.pop_back();
            if (wanted(title)) return true;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "xterm's title: " << title;
        return false;
    }
    static void type_keys(const std::string& display, const std::string& keys) {
        ASSERT_EQ(test_support::run_command({"sh", "-c", "xdotool windowfocus --sync $(xdotool search --class xterm | head -1) && xdotool key " + keys},
                                            {{"DISPLAY", display}}, 10s),
                  0);
    }
    bool wait_for_file(const std::string& name) const {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            if (std::filesystem::exists(directory_ / name)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The title names the server; then Alt+F10, after a stop and fg for that case: while
    // stopped, the terminal's settings and its own title are back; continued, the picture is
    // drawn again and the title is ours again.
    void end_by_typing(const XtermCase& c, const std::string& address,
                       const std::function<std::optional<test_support::RgbPicture>()>& screenshot,
                       const test_support::PngPicture& picture, int factor, const std::string& display) {
        // The host as given, without the port.
        const std::string ours = "Tavrel - vnc_test_server (" + address.substr(0, address.find(':')) + ")";
        EXPECT_TRUE(wait_for_title(display, [&](const std::string& t) { return t.rfind(ours, 0) == 0; }));
        if (c.ending == XtermCase::Ending::stop_and_continue) {
            std::string shell_pid = read_text(directory_ / "shell");
            std::string pid;
            ASSERT_EQ(test_support::run_command({"pgrep", "-P", shell_pid.substr(0, shell_pid.find('\n'))}, {}, 10s, &pid), 0);
            ASSERT_EQ(::kill(std::stoi(pid), SIGTSTP), 0);
            ASSERT_TRUE(wait_for_file("is_stopped")) << read_text(directory_ / "errors");
            EXPECT_EQ(read_text(directory_ / "stopped"), read_text(directory_ / "before"));
            EXPECT_TRUE(wait_for_title(display, [](const std::string& t) { return t == "plain"; }));
            std::ofstream(directory_ / "go") << "\n";
            long differing = -1;
            for (auto deadline = std::chrono::steady_clock::now() + 10s;
                 differing != 0 && std::chrono::steady_clock::now() < deadline;) {
                std::this_thread::sleep_for(300ms);
                if (const auto shot = screenshot()) differing = differing_pixels(*shot, picture, factor);
            }
            EXPECT_EQ(differing, 0) << "the picture drawn again after fg";
            EXPECT_TRUE(wait_for_title(display, [&](const std::string& t) { return t == ours; }));
        }
        ASSERT_NO_FATAL_FAILURE(type_keys(display, "alt+F10"));
    }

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
    if (c.typed_ending()) {
        // In the foreground of a shell with job control, as a user runs it: a stop gives the shell
        // the terminal (status 148), the test looks at it, and fg gives it back.
        std::ofstream(script) << "set -m\necho $$ > " << d << "/shell\nstty -g > " << d << "/before\n"
                              << program.string() << " --terminal --mode " << mode << " " << address << " 2> " << d
                              << "/errors\nstatus=$?\n"
                              << "if [ $status -eq 148 ]; then stty -g > " << d << "/stopped; touch " << d
                              << "/is_stopped; while [ ! -e " << d << "/go ]; do sleep 0.1; done; fg; status=$?; fi\n"
                              << "echo $status > " << d << "/status.new\nstty -g > " << d << "/after\nmv " << d
                              << "/status.new " << d << "/status\nsleep 600\n";
    } else {
        std::ofstream(script) << "stty -g > " << d << "/before\n"
                              << program.string() << " --terminal --mode " << mode << " " << address << " < /dev/tty 2> " << d
                              << "/errors &\n"
                              << "echo $! > " << d << "/pid\n"
                              << "wait $!\necho $? > " << d << "/status.new\n"
                              << "stty -g > " << d << "/after\nmv " << d << "/status.new " << d << "/status\nsleep 600\n";
    }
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

    if (c.typed_ending()) {
        ASSERT_NO_FATAL_FAILURE(end_by_typing(c, address, screenshot, *picture, factor_seen, display->name()));
    } else {
        const std::string pid = read_text(directory_ / "pid");
        ASSERT_FALSE(pid.empty());
        if (c.ending == XtermCase::Ending::server_gone) {
            server.reset();
        } else {
            ASSERT_EQ(::kill(std::stoi(pid), c.ending == XtermCase::Ending::sighup ? SIGHUP : SIGTERM), 0);
        }
    }
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !std::filesystem::exists(directory_ / "status") && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(50ms);
    }
    const char* status = c.ending == XtermCase::Ending::server_gone || c.typed_ending() ? "0\n"
                         : c.ending == XtermCase::Ending::sighup   ? "129\n"
                                                                    : "143\n";
    EXPECT_EQ(read_text(directory_ / "status"), status);
    if (std::string(c.terminal) == "kitty" || c.typed_ending()) {
        // Kitty's images float over the text: they must go with the program; Alt+F10's farewell
        // is text, drawn over the picture.
        std::this_thread::sleep_for(300ms);
        const auto after = screenshot();
        ASSERT_TRUE(after);
        const long total = static_cast<long>(picture->width) * factor_seen * picture->width * 3 / 4 * factor_seen;
        EXPECT_GT(differing_pixels(*after, *picture, factor_seen), total / 2) << "the picture is still there";
    }
    EXPECT_EQ(read_text(directory_ / "after"), read_text(directory_ / "before"));
    EXPECT_FALSE(read_text(directory_ / "before").empty());
    if (c.typed_ending()) {
        EXPECT_TRUE(wait_for_title(display->name(), [](const std::string& t) { return t == "plain"; }))
            << "the terminal's own title is back";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, PixelTerminal,
                         testing::Values(XtermCase{"xterm_mode_1", "xterm", '1', 2},
                                         XtermCase{"xterm_mode_2", "xterm", '2', 1},
                                         XtermCase{"kitty_mode_1", "kitty", '1', 0},
                                         XtermCase{"foot_mode_1", "foot", '1', 0},
                                         XtermCase{"kitty_server_gone", "kitty", '1', 0, XtermCase::Ending::server_gone},
                                         XtermCase{"xterm_sighup", "xterm", '1', 2, XtermCase::Ending::sighup},
                                         XtermCase{"xterm_alt_f10", "xterm", '1', 2, XtermCase::Ending::alt_f10},
                                         XtermCase{"xterm_stop_and_continue", "xterm", '2', 1,
                                                   XtermCase::Ending::stop_and_continue}),
                         [](const testing::TestParamInfo<XtermCase>& param) { return std::string(param.param.name); });

}  // namespace
