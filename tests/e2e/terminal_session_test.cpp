// The built program with --terminal in a real terminal (a private tmux of 100x40 cells) against
// the libvncserver test server: the dialogue and the report on the screen, the 80x50 text mode
// showing the server's picture as coloured half blocks, keys typed in the terminal arriving at the
// server, the ways out (Alt+F10, Ctrl+], SIGTERM from outside) and the terminal after each:
// mouse reporting off, the cursor shown, the settings as before, the last screen still there.
//
// The program runs under a small shell script that records what tmux cannot be relied on for: the
// exit status, and the terminal settings before and after (stty -g). The script then keeps the
// pane open, so the screen the program left stays to be read.

#include <signal.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/cp437.h"
#include "support/captured_screen.h"
#include "support/farewell_text.h"
#include "support/peers/test_picture.h"
#include "support/png_picture.h"
#include "support/recording_relay.h"
#include "support/rfb_messages.h"
#include "support/scripted_rfb_server.h"
#include "support/tmux_pane.h"
#include "support/vnc_test_server_process.h"
#include "support/xvfb_display.h"

namespace test_support {
namespace {

using ::testing::ElementsAre;

constexpr int terminal_columns = 100;
constexpr int terminal_rows = 40;
constexpr int server_width = 96;
constexpr int server_height = 60;

// The 16 colours of the PC's text mode as the terminal shows them in 24-bit colour.
constexpr std::array<Rgb8, 16> text_colours = {{
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},   {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},  {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

// The colour of the text cell at (row, column), both from 1, once the first update has been drawn
// in the 80x50 text mode. The client asks for the 80x50 pixels from (0, 0) and draws the server's
// pixel (x, y) at the text cell (x, y) counted from 0, as the colour of its index divided by 17;
// the 96x60 desktop reaches every cell.
Rgb8 expected_block(int row, int column) {
  const int x = column - 1;
  const int y = row - 1;
  return text_colours[picture_index(x, y, server_width, server_height) / 17];
}

// The colours the terminal shows for the text cells of rows 2r+1 and 2r+2 (r the terminal row from
// 0) in a half-block cell: the upper half block in the foreground over the background, or a blank
// or full block where both halves are alike.
struct Halves {
  std::optional<Rgb8> upper;
  std::optional<Rgb8> lower;
};

Halves halves_of(const ScreenCell& cell) {
  if (cell.glyph == "\u2580") return {cell.foreground, cell.background};
  if (cell.glyph == "\u2584") return {cell.background, cell.foreground};
  if (cell.glyph == " ") return {cell.background, cell.background};
  if (cell.glyph == "\u2588") return {cell.foreground, cell.foreground};
  return {};
}

// The colour the text cell at (row, column), both from 1, should show; none where any will do.
using ExpectedBlocks = std::function<std::optional<Rgb8>(int row, int column)>;

// Mismatches between the picture in half blocks and the expected blocks, the first few described.
std::vector<std::string> half_block_mismatches(const CapturedScreen& screen,
                                               const ExpectedBlocks& expected = expected_block) {
  std::vector<std::string> found;
  for (int row = 1; row <= 50; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::optional<Rgb8> want = expected(row, column);
      if (!want) continue;
      const Halves shown = halves_of(screen.at(static_cast<std::size_t>((row - 1) / 2),
                                               static_cast<std::size_t>(column - 1)));
      const std::optional<Rgb8> colour = row % 2 == 1 ? shown.upper : shown.lower;
      if (colour == want) continue;
      std::ostringstream what;
      what << "text cell row " << row << " column " << column << ": " << colour << ", expected " << want;
      found.push_back(what.str());
    }
  }
  return found;
}

std::string first_lines(const std::vector<std::string>& lines, std::size_t count = 8) {
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < count; ++i) out += "\n  " + lines[i];
  if (lines.size() > count) out += "\n  ... " + std::to_string(lines.size() - count) + " more";
  return out;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TerminalSession : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available() || vnc_test_server_path().empty()) {
      const std::string missing = !tmux_available() ? "tmux is not installed" : "vnc_test_server was not built";
      if (running_in_ci()) FAIL() << missing << " (CI=true: no skipping)";
      GTEST_SKIP() << missing;
    }
    char pattern[] = "/tmp/tavrel-terminal-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    // A test that crashes leaves its tmux behind: the timeout and the last sleep bound its life.
    const std::string d = directory_.string();
    // The program runs in the test's folder, where it writes its snapshots.
    const std::string script =
        "cd " + quoted(d) + "; stty -g > " + quoted(d + "/stty-before") + "; COLORTERM=truecolor timeout --foreground 300 " +
        quoted(TAVREL_BINARY) + " --terminal; echo $? > " + quoted(d + "/status.part") + "; stty -g > " +
        quoted(d + "/stty-after") + "; mv " + quoted(d + "/status.part") + " " + quoted(d + "/status") +
        "; exec sleep 300";
    pane_ = std::make_unique<TmuxPane>(script, terminal_columns, terminal_rows);
    ASSERT_TRUE(pane_->started()) << pane_->error();
  }

  void TearDown() override {
    pane_.reset();
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }

  ::testing::AssertionResult wait_for_line(const std::string& line) const {
    if (poll_until([&] { return pane_->shows_line(line); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no line \"" << line << "\" on the screen:\n" << pane_->capture();
  }

  // Types the address and the port of a server on 127.0.0.1; returns once the mode menu is up.
  void connect_to(std::uint16_t port) {
    ASSERT_TRUE(wait_for_line("VNC server IP:"));
    pane_->type_text("127.0.0.1");
    pane_->send_keys({"Enter"});
    ASSERT_TRUE(wait_for_line("Server port:"));
    EXPECT_TRUE(pane_->shows_line("VNC server IP: 127.0.0.1")) << "the typed address is echoed";
    pane_->type_text(std::to_string(port));
    pane_->send_keys({"Enter"});
    ASSERT_TRUE(wait_for_line("Press escape to disconnect and exit."));
  }

  // Starts the libvncserver test server, connects to it, checks the report, and chooses the 80x50
  // text mode; returns once the server's picture is on the screen.
  void connect_and_choose_text_mode() {
    server_ = std::make_unique<VncTestServerProcess>(std::vector<std::string>{
        "--width", std::to_string(server_width), "--height", std::to_string(server_height), "--name",
        "tavrel e2e", "--log-input"});
    ASSERT_TRUE(server_->started()) << server_->error();
    connect_to(server_->port());
    if (HasFatalFailure()) return;
    for (const std::string line :
         {"Server RFB version: 003.008", "Sending client RFB version: 003.003",
          "Server requires no password authentication.", "Remote desktop information",
          "Dimensions: 96x60", "Color depth: 24 bpp", "Server name: \"tavrel e2e\"",
          "Checking for mouse... found!", "3) 80x50 16-color text mode (even more experimental!)"}) {
      EXPECT_TRUE(pane_->shows_line(line)) << "missing \"" << line << "\" in\n" << pane_->capture();
    }

    pane_->send_keys({"3"});
    std::vector<std::string> mismatches;
    const bool drawn = poll_until([&] {
      mismatches = half_block_mismatches(CapturedScreen(pane_->capture(true)));
      return mismatches.empty();
    });
    ASSERT_TRUE(drawn) << mismatches.size() << " cells differ from the picture:" << first_lines(mismatches);
    EXPECT_EQ(pane_->display("#{mouse_any_flag} #{mouse_all_flag} #{mouse_sgr_flag} #{cursor_flag}"), "1 1 1 0")
        << "while the program runs: mouse reports (SGR, any motion) on, cursor hidden";
  }

  // The program's exit status, once the script has recorded it.
  std::optional<int> wait_for_exit_status() const {
    const std::filesystem::path status = directory_ / "status";
    if (!poll_until([&] { return std::filesystem::exists(status); })) return std::nullopt;
    return std::stoi(read_file(status));
  }

  void expect_terminal_restored() const {
    EXPECT_EQ(pane_->display("#{mouse_any_flag} #{mouse_all_flag} #{mouse_sgr_flag} #{cursor_flag}"), "0 0 0 1")
        << "mouse reports off, cursor shown";
    const std::string before = read_file(directory_ / "stty-before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(read_file(directory_ / "stty-after"), before) << "the terminal's settings put back";
  }

  std::vector<std::string> keys_logged() const {
    std::vector<std::string> keys;
    for (const std::string& line : server_->lines()) {
      if (line.rfind("KEY ", 0) == 0) keys.push_back(line);
    }
    return keys;
  }

  std::unique_ptr<VncTestServerProcess> server_;
  std::filesystem::path directory_;
  std::unique_ptr<TmuxPane> pane_;
};

struct Ending {
  const char* name;
  const char* tmux_key;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class TerminalEnding : public TerminalSession, public testing::WithParamInterface<Ending> {};

TEST_P(TerminalEnding, KeysReachTheServerAndTheEndKeyShowsTheFarewell) {
  connect_and_choose_text_mode();
  if (HasFatalFailure()) return;

  // Ctrl+C is a key in raw mode, not a signal.
  pane_->send_keys({"x", "C-c"});
  ASSERT_TRUE(server_->wait_for_line("KEY down=0 keysym=0xffe3")) << first_lines(server_->lines(), 20);

  pane_->send_keys({GetParam().tmux_key});
  EXPECT_EQ(wait_for_exit_status(), 0);
  EXPECT_TRUE(server_->wait_for_line("CLIENT GONE"));
  EXPECT_THAT(keys_logged(), ElementsAre("KEY down=1 keysym=0x78", "KEY down=0 keysym=0x78",
                                         "KEY down=1 keysym=0xffe3", "KEY down=1 keysym=0x63",
                                         "KEY down=0 keysym=0x63", "KEY down=0 keysym=0xffe3"))
      << "nothing is sent for the key that ends the session";

  const CapturedScreen screen(pane_->capture(true));
  for (std::size_t row = 0; row < farewell_rows.size(); ++row) {
    EXPECT_EQ(screen.text(row), farewell_rows[row]);
  }
  EXPECT_EQ(screen.at(0, 0).foreground, text_colours[7]) << "light grey";
  EXPECT_EQ(screen.at(0, 0).background, text_colours[0]) << "on black";
  for (std::size_t row = 3; row < screen.rows(); ++row) {
    EXPECT_EQ(screen.text(row), "") << "row " << row + 1 << ": nothing of the picture is left";
  }
  expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(EndKeys, TerminalEnding,
                         testing::Values(Ending{"AltF10", "M-F10"}, Ending{"CtrlRightBracket", "C-]"}),
                         [](const testing::TestParamInfo<Ending>& case_info) { return case_info.param.name; });

// Keys with modifiers as xterm sends them (a modifier parameter, the ESC of Alt) arrive with those
// modifiers held around them; the wheel's reports arrive as buttons 4 and 5.
TEST_F(TerminalSession, ModifiedKeysAndTheWheelArriveAsTheTerminalSentThem) {
  connect_and_choose_text_mode();
  if (HasFatalFailure()) return;

  // Each modified key followed by a plain one: the modifier goes up before the plain key.
  pane_->send_keys({"S-Up", "z", "C-Left", "z", "M-x", "z", "M-Up", "z"});
  ASSERT_TRUE(poll_until([&] { return keys_logged().size() >= 24; })) << first_lines(server_->lines(), 40);
  std::vector<std::string> expected;
  for (const auto& [modifier, keysym] : std::vector<std::pair<std::string, std::string>>{
           {"0xffe1", "0xff52"}, {"0xffe3", "0xff51"}, {"0xffe9", "0x78"}, {"0xffe9", "0xff52"}}) {
    expected.insert(expected.end(), {"KEY down=1 keysym=" + modifier, "KEY down=1 keysym=" + keysym,
                                     "KEY down=0 keysym=" + keysym, "KEY down=0 keysym=" + modifier,
                                     "KEY down=1 keysym=0x7a", "KEY down=0 keysym=0x7a"});
  }
  EXPECT_EQ(keys_logged(), expected);

  // Two notches away from the user, then one towards it, at column 11, row 6 of the 80x50 text:
  // driver position (20, 10) of 0..160 and 0..50, text cell (10, 10) from 0, which shows server
  // pixel (10, 10). Each notch is a press and a release of its button.
  const auto wheel_events = [&] {
    std::vector<std::string> events;
    for (const std::string& line : server_->lines()) {
      if (line.rfind("POINTER ", 0) == 0 && line.find(" x=10 y=10") != std::string::npos) events.push_back(line);
    }
    return events;
  };
  pane_->type_text("\x1b[<64;11;6M\x1b[<64;11;6M");
  ASSERT_TRUE(poll_until([&] { return wheel_events().size() >= 5; })) << first_lines(server_->lines(), 60);
  pane_->type_text("\x1b[<65;11;6M");
  ASSERT_TRUE(poll_until([&] { return wheel_events().size() >= 7; })) << first_lines(server_->lines(), 60);
  EXPECT_EQ(wheel_events(),
            (std::vector<std::string>{"POINTER buttons=0 x=10 y=10", "POINTER buttons=8 x=10 y=10",
                                      "POINTER buttons=0 x=10 y=10", "POINTER buttons=8 x=10 y=10",
                                      "POINTER buttons=0 x=10 y=10", "POINTER buttons=16 x=10 y=10",
                                      "POINTER buttons=0 x=10 y=10"}));
}

TEST_F(TerminalSession, SigtermRestoresTheTerminalAndLeavesTheLastScreen) {
  connect_and_choose_text_mode();
  if (HasFatalFailure()) return;

  const std::optional<pid_t> tavrel = pane_->find_descendant("tavrel");
  ASSERT_TRUE(tavrel.has_value()) << "no tavrel process under the pane";
  ASSERT_EQ(::kill(*tavrel, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit_status(), 128 + SIGTERM);
  EXPECT_TRUE(server_->wait_for_line("CLIENT GONE")) << "the connection is closed";
  expect_terminal_restored();

  // The last screen, the 80x50 text of blocks, is left as lines of text: its bottom rows fill the
  // terminal down to the line above the cursor.
  const CapturedScreen screen(pane_->capture(true));
  std::size_t last = screen.rows();
  while (last > 0 && screen.text(last - 1).empty()) --last;
  ASSERT_EQ(last, terminal_rows - 1u) << "the screen:\n" << pane_->capture();
  std::vector<std::string> mismatches;
  for (std::size_t k = 0; k < last; ++k) {
    const int row = 50 - static_cast<int>(k);
    const std::size_t screen_row = last - 1 - k;
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell cell = screen.at(screen_row, static_cast<std::size_t>(column - 1));
      if (cell.glyph == "\u2588" && cell.foreground == expected_block(row, column)) continue;
      std::ostringstream what;
      what << "text row " << row << " column " << column << ": \"" << cell.glyph << "\" in "
           << cell.foreground << ", expected a block in " << expected_block(row, column);
      mismatches.push_back(what.str());
    }
  }
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " cells differ:" << first_lines(mismatches);
}

// The viewer's own key in the terminal: F8 (xterm's ESC [ 19 ~) and then a key does what the viewer
// does for itself, and neither key reaches the server. A 320x200 desktop in the 80x50 text mode,
// through a recording relay: the picture moves by an eighth and by a screen, the pointer resting at
// the picture's edge moves it too, Home goes back to the start, s shows the overview and goes back
// to 1:1 where the pointer is, r asks for the view again, p writes the screen to a PNG file in the
// program's folder, v sends nothing (a terminal's clipboard cannot be read), c sends Ctrl+Alt+Del,
// F8 twice F8, a key that is no action and Escape nothing, q ends the session.
TEST_F(TerminalSession, TheViewersOwnKeyDoesItsActionsAndSendsOnlyItsKeys) {
  constexpr int width = 320, height = 200;
  server_ = std::make_unique<VncTestServerProcess>(std::vector<std::string>{
      "--width", std::to_string(width), "--height", std::to_string(height), "--log-input"});
  ASSERT_TRUE(server_->started()) << server_->error();
  RecordingRelay relay(server_->port());
  connect_to(relay.port());
  if (HasFatalFailure()) return;
  pane_->send_keys({"3"});

  // The 1:1 view whose first text cell shows desktop pixel (x, y): a block in colour index / 17.
  // At the start position the screen's size from (0, 0) is asked for, and every cell shows its
  // pixel of the desktop.
  const auto view_at = [&](int x, int y) -> ExpectedBlocks {
    return [=](int row, int column) -> std::optional<Rgb8> {
      const int px = x + column - 1, py = y + row - 1;
      return text_colours[picture_index(px, py, width, height) / 17];
    };
  };
  std::vector<std::string> mismatches;
  const auto shows = [&](const ExpectedBlocks& expected) {
    const bool matched = poll_until([&] {
      mismatches = half_block_mismatches(CapturedScreen(pane_->capture(true)), expected);
      return mismatches.empty();
    });
    return matched ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << mismatches.size() << " cells differ:" << first_lines(mismatches);
  };
  const auto viewer_key = [&](const std::string& key) { pane_->send_keys({"F8", key}); };
  ASSERT_TRUE(shows(view_at(0, 0)));

  // From the start, where the first cell shows desktop pixel (0, 0), each move held inside the
  // desktop: an eighth of the screen (10 columns, 6 rows), a screen with Ctrl or Page Up/Down.
  struct Move {
    const char* key;
    int x, y;
  };
  for (const Move& move : {Move{"Right", 10, 0}, Move{"C-Down", 10, 50}, Move{"PPage", 10, 0}, Move{"NPage", 10, 50},
                           Move{"C-Right", 90, 50}, Move{"Left", 80, 50}, Move{"Up", 80, 44}, Move{"C-Up", 80, 0},
                           Move{"Down", 80, 6}, Move{"C-Left", 0, 6}}) {
    SCOPED_TRACE(move.key);
    viewer_key(move.key);
    ASSERT_TRUE(shows(view_at(move.x, move.y)));
  }
  // The pointer (any-motion reports, no button held) resting in the picture's last column: the
  // view moves right to the desktop's edge; in its last row (whose cells show text rows 49 and
  // 50), down to the bottom; in the middle again it moves nothing.
  pane_->type_text("\x1b[<35;80;13M");
  ASSERT_TRUE(shows(view_at(width - 80, 6)));
  pane_->type_text("\x1b[<35;40;25M");
  ASSERT_TRUE(shows(view_at(width - 80, height - 50)));
  pane_->type_text("\x1b[<35;40;13M");
  viewer_key("Home");
  ASSERT_TRUE(shows(view_at(0, 0)));

  // The overview: 320x200 is four times the 80x50 screen, each cell the average of 4x4 pixels. The
  // bars of the desktop's top half show the nearest of the 16 colours to theirs: white, yellow,
  // cyan, green, magenta, red, blue and black are 15, 14, 11, 2, 13, 4, 1 and 0.
  viewer_key("s");
  constexpr std::array<int, 8> bar_colours = {15, 14, 11, 2, 13, 4, 1, 0};
  ASSERT_TRUE(shows([&](int row, int column) -> std::optional<Rgb8> {
    if (row > 25) return std::nullopt;
    return text_colours[static_cast<std::size_t>(bar_colours[static_cast<std::size_t>((column - 1) / 10)])];
  }));
  // The pointer over terminal cell (41, 13), text cell (40, 24) from 0: a pixel of its block
  // (160 to 163, 96 to 99); back at 1:1 the view is centred there.
  const size_t pointer_before = server_->lines().size();
  pane_->type_text("\x1b[<35;41;13M");
  int pointer_x = -1, pointer_y = -1;
  ASSERT_TRUE(poll_until([&] {
    const std::vector<std::string> lines = server_->lines();
    for (size_t i = pointer_before; i < lines.size(); ++i) {
      std::sscanf(lines[i].c_str(), "POINTER buttons=0 x=%d y=%d", &pointer_x, &pointer_y);
    }
    return pointer_x >= 160 && pointer_x < 164 && pointer_y >= 96 && pointer_y < 100;
  })) << "the pointer at (" << pointer_x << ", " << pointer_y << ")";
  viewer_key("s");
  const int view_x = pointer_x - 40, view_y = pointer_y - 25;
  ASSERT_TRUE(shows(view_at(view_x, view_y)));

  // r: the whole view asked for again.
  const test_support::ClientUpdateRequest again{false, static_cast<std::uint16_t>(view_x),
                                                static_cast<std::uint16_t>(view_y), 80, 50};
  const auto requests = [&] { return update_requests(split_client_messages(relay.from_client())); };
  const size_t requests_before = requests().size();
  viewer_key("r");
  EXPECT_TRUE(poll_until([&] {
    const auto sent = requests();
    return std::find(sent.begin() + static_cast<std::ptrdiff_t>(std::min(requests_before, sent.size())), sent.end(),
                     again) != sent.end();
  })) << "no request for the view after F8 r";

  // p: the screen in a PNG file in the program's folder: 8x8 pixels a text cell, each a block.
  viewer_key("p");
  std::filesystem::path snapshot;
  ASSERT_TRUE(poll_until([&] {
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      if (entry.path().extension() == ".png") snapshot = entry.path();
    }
    return !snapshot.empty();
  })) << "no snapshot written";
  EXPECT_EQ(snapshot.filename().string().rfind("tavrel-", 0), 0u) << snapshot;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the file written whole
  std::string error;
  const std::optional<PngPicture> picture = read_png(snapshot.string(), error);
  ASSERT_TRUE(picture) << error;
  ASSERT_EQ(picture->width, 640);
  ASSERT_EQ(picture->height, 400);
  int differing = 0;
  const ExpectedBlocks view = view_at(view_x, view_y);
  for (int row = 1; row <= 50; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Rgb8 want = *view(row, column);
      const std::uint32_t colour = picture->at((column - 1) * 8 + 4, (row - 1) * 8 + 4);
      differing += colour != (std::uint32_t{want.r} << 16 | std::uint32_t{want.g} << 8 | want.b);
    }
  }
  EXPECT_EQ(differing, 0) << "cells of the snapshot unlike the screen";

  // v: a terminal's clipboard cannot be read, so nothing goes; c: Ctrl+Alt+Del; F8 twice: F8; a
  // key that is no action, and Escape: nothing; a key typed after them goes as always.
  viewer_key("v");
  viewer_key("c");
  ASSERT_TRUE(server_->wait_for_line("KEY down=0 keysym=0xffe3")) << first_lines(server_->lines(), 40);
  viewer_key("F8");
  ASSERT_TRUE(server_->wait_for_line("KEY down=0 keysym=0xffc5")) << first_lines(server_->lines(), 40);
  viewer_key("x");
  viewer_key("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a lone ESC, not Alt with the next key
  pane_->send_keys({"z"});
  ASSERT_TRUE(server_->wait_for_line("KEY down=0 keysym=0x7a")) << first_lines(server_->lines(), 40);
  EXPECT_THAT(keys_logged(), ElementsAre("KEY down=1 keysym=0xffe3", "KEY down=1 keysym=0xffe9", "KEY down=1 keysym=0xffff",
                                         "KEY down=0 keysym=0xffff", "KEY down=0 keysym=0xffe9", "KEY down=0 keysym=0xffe3",
                                         "KEY down=1 keysym=0xffc5", "KEY down=0 keysym=0xffc5", "KEY down=1 keysym=0x7a",
                                         "KEY down=0 keysym=0x7a"));
  for (const test_support::ClientMessage& message : split_client_messages(relay.from_client())) {
    EXPECT_NE(message.type, test_support::ClientMessageType::client_cut_text) << "F8 v sent a clipboard";
  }

  // q: the end, with the farewell, and the terminal as it was.
  viewer_key("q");
  EXPECT_EQ(wait_for_exit_status(), 0);
  EXPECT_TRUE(wait_for_line(farewell_rows.front()));
  expect_terminal_restored();
}

TEST_F(TerminalSession, ControlBytesInTheServerNameAreShownAsCharactersNeverSentToTheTerminal) {
  // A window title, the alternate screen, mouse reports off, a C1 CSI erasing the screen, a reset.
  const std::string name = "\x1b]2;owned\x1b\\\x1b[?1049h\x1b[?1000l\x1b[?1002l\x9b" "2J\x1b" "c";
  ScriptedRfbServer server({Step::send(rfb_greeting()), Step::wait_until_received(12), Step::send(security_type(1)),
                            Step::wait_until_received(13), Step::send(server_init(80, 50, 8, name)),
                            Step::never_answer()});
  const std::string title = pane_->display("#{pane_title}");
  connect_to(server.port());
  if (HasFatalFailure()) return;
  EXPECT_EQ(pane_->display("#{mouse_any_flag} #{alternate_on} #{pane_title}"), "1 0 " + title);

  // Escape in the menu ends the program with the menu, and the report above it, left on the screen.
  pane_->send_keys({"Escape"});
  EXPECT_EQ(wait_for_exit_status(), 0);
  const std::string shown = "Server name: \"" + pc::cp437_to_utf8(name) + "\"";
  EXPECT_TRUE(pane_->shows_line(shown)) << "no line \"" << shown << "\" in\n" << pane_->capture();
  EXPECT_TRUE(pane_->shows_line("Press escape to disconnect and exit."));
  EXPECT_EQ(pane_->display("#{alternate_on} #{pane_title}"), "0 " + title);
  expect_terminal_restored();
}

// The same name in the session's title: one title, the name's control characters each shown as
// U+FFFD (the name is no UTF-8, so its bytes are Latin-1 and 0x9B is the C1 CSI), none acting
// on the terminal: no other title, no alternate screen, the mouse reports still on; at the end
// the terminal's own title is back.
TEST_F(TerminalSession, AServerNameOfEscapeSequencesInTheTitleIsTextOnly) {
  const std::string name = "\x1b]2;owned\x1b\\\x1b[?1049h\x1b[?1000l\x1b[?1002l\x9b" "2J\x1b" "c";
  ScriptedRfbServer server({Step::send(rfb_greeting()), Step::wait_until_received(12), Step::send(security_type(1)),
                            Step::wait_until_received(13), Step::send(server_init(80, 50, 8, name)),
                            Step::never_answer()});
  const std::string before = pane_->display("#{pane_title}");
  connect_to(server.port());
  if (HasFatalFailure()) return;
  pane_->send_keys({"3"});
  const std::string r = "\xEF\xBF\xBD";
  const std::string shown = "Tavrel - " + r + "]2;owned" + r + "\\" + r + "[?1049h" + r + "[?1000l" + r + "[?1002l" + r +
                            "2J" + r + "c (127.0.0.1) - F8: viewer keys";
  EXPECT_TRUE(poll_until([&] { return pane_->display("#{pane_title}") == shown; })) << pane_->display("#{pane_title}");
  EXPECT_EQ(pane_->display("#{mouse_any_flag} #{alternate_on}"), "1 0");
  pane_->send_keys({"C-]"});
  EXPECT_EQ(wait_for_exit_status(), 0);
  expect_terminal_restored();
  EXPECT_EQ(pane_->display("#{pane_title}"), before) << "the terminal's own title back";
}

}  // namespace
}  // namespace test_support
