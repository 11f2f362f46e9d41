// The clipboard of the built program with --terminal in a real terminal (a private tmux with its
// own clipboard set up: set-clipboard on, so an OSC 52 sequence becomes a tmux buffer) against a
// scripted server: ServerCutText comes out as one OSC 52 sequence, a text full of control bytes
// and escape sequences doing nothing to the terminal; F8 v beeps (a terminal's clipboard cannot
// be read); a bracketed paste (tmux paste-buffer -p) arrives as one ClientCutText, no keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/rfb_messages.h"
#include "support/scripted_rfb_server.h"
#include "support/tmux_pane.h"
#include "support/xvfb_display.h"

namespace test_support {
namespace {

// A window title, the alternate screen, mouse reports and bracketed paste off, a C1 CSI erasing
// the screen, a reset, bells: any of them reaching the terminal would show.
const std::string hostile_text =
    "\x1b]2;owned\x07\x1b[?1049h\x1b[?1000l\x1b[?2004l\x9b" "2J\x1b" "c\x07 caf\xe9";
// The same as UTF-8, as the local clipboard holds it.
const std::string hostile_text_utf8 =
    "\x1b]2;owned\x07\x1b[?1049h\x1b[?1000l\x1b[?2004l\xc2\x9b" "2J\x1b" "c\x07 caf\xc3\xa9";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

class TerminalClipboard : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) {
      if (running_in_ci()) FAIL() << "tmux is not installed (CI=true: no skipping)";
      GTEST_SKIP() << "tmux is not installed";
    }
    server_ = std::make_unique<ScriptedRfbServer>(std::vector<Step>{
        Step::send(rfb_greeting()), Step::wait_until_received(12), Step::send(security_type(1)),
        Step::wait_until_received(13), Step::send(server_init(80, 50, 8, "clipboard")), Step::wait_for_release(),
        Step::send(server_cut_text(hostile_text) + server_cut_text(hostile_text)), Step::never_answer()});
    // A test that crashes leaves its tmux behind: the timeout and the last sleep bound its life.
    pane_ = std::make_unique<TmuxPane>(
        "COLORTERM=truecolor timeout --foreground 300 " + quoted(TAVREL_BINARY) + " --terminal; exec sleep 300", 100, 40);
    ASSERT_TRUE(pane_->started()) << pane_->error();
    ASSERT_TRUE(pane_->command({"set-option", "-s", "set-clipboard", "on"}));
  }

  ::testing::AssertionResult wait_for_line(const std::string& line) const {
    if (poll_until([&] { return pane_->shows_line(line); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no line \"" << line << "\" on the screen:\n" << pane_->capture();
  }

  std::vector<ClientMessage> received() const { return split_client_messages(server_->received()); }
  size_t count_of(ClientMessageType type) const {
    const auto messages = received();
    return static_cast<size_t>(
        std::count_if(messages.begin(), messages.end(), [&](const ClientMessage& m) { return m.type == type; }));
  }

  // Connects, picks the 80x50 text mode and waits for the main loop's first update request.
  void start_session() {
    ASSERT_TRUE(wait_for_line("VNC server IP:"));
    pane_->type_text("127.0.0.1");
    pane_->send_keys({"Enter"});
    ASSERT_TRUE(wait_for_line("Server port:"));
    pane_->type_text(std::to_string(server_->port()));
    pane_->send_keys({"Enter"});
    ASSERT_TRUE(wait_for_line("Press escape to disconnect and exit."));
    pane_->send_keys({"3"});
    ASSERT_TRUE(poll_until([&] { return count_of(ClientMessageType::framebuffer_update_request) > 0; }))
        << pane_->capture();
  }

  std::vector<std::string> buffers() const {
    std::vector<std::string> names;
    std::istringstream lines(pane_->command({"list-buffers", "-F", "#{buffer_name}"}).value_or(""));
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
  }

  std::unique_ptr<ScriptedRfbServer> server_;
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(TerminalClipboard, ServerTextAsOneOsc52AndAPasteAsOneClientCutText) {
  ASSERT_NO_FATAL_FAILURE(start_session());
  // The session's own title (with its note or, later, without), which the server's text must
  // leave alone.
  const auto ours = [this] {
    return pane_->display("#{pane_title}").rfind("Tavrel - clipboard (127.0.0.1)", 0) == 0;
  };
  ASSERT_TRUE(poll_until(ours)) << pane_->display("#{pane_title}");

  // The server's text twice: one sequence, the text whole and harmless.
  server_->release();
  ASSERT_TRUE(poll_until([&] { return !buffers().empty(); })) << "no OSC 52 reached tmux";
  EXPECT_EQ(pane_->command({"show-buffer"}), hostile_text_utf8);
  ASSERT_TRUE(server_->wait_for_script_done());
  // A key typed after both texts came: by the pass that sends it, the second has been handled.
  pane_->send_keys({"x"});
  ASSERT_TRUE(poll_until([&] { return count_of(ClientMessageType::key_event) == 2; }));
  EXPECT_EQ(buffers().size(), 1u) << "the same text again is not written again";
  EXPECT_EQ(pane_->display("#{alternate_on}|#{mouse_any_flag}|#{mouse_sgr_flag}|#{window_bell_flag}"), "0|1|1|0")
      << "the screen, the mouse modes as they were, no bell";
  EXPECT_TRUE(ours()) << "the title as it was: " << pane_->display("#{pane_title}");

  // F8 v: nothing to read, a beep, nothing sent.
  pane_->send_keys({"F8", "v"});
  EXPECT_TRUE(poll_until([&] { return pane_->display("#{window_bell_flag}") == "1"; })) << "no beep";
  EXPECT_EQ(count_of(ClientMessageType::client_cut_text), 0u);
  EXPECT_EQ(count_of(ClientMessageType::key_event), 2u) << "F8 and v are the viewer's own";

  // A paste, with the line ends tmux gives it (CR): one ClientCutText with LF, no keys.
  ASSERT_TRUE(pane_->command({"set-buffer", "-b", "paste", "pasted line one\nline two caf\xc3\xa9 \xe2\x82\xac"}));
  ASSERT_TRUE(pane_->command({"paste-buffer", "-p", "-b", "paste", "-t", "test"}));
  ASSERT_TRUE(poll_until([&] { return count_of(ClientMessageType::client_cut_text) > 0; })) << pane_->capture();
  std::vector<std::string> texts;
  for (const ClientMessage& m : received()) {
    if (m.type == ClientMessageType::client_cut_text) texts.push_back(m.bytes.substr(8));
  }
  EXPECT_EQ(texts, std::vector<std::string>{"pasted line one\nline two caf\xe9 ?"});
  EXPECT_EQ(count_of(ClientMessageType::key_event), 2u) << "the paste typed no keys";
}

}  // namespace
}  // namespace test_support
