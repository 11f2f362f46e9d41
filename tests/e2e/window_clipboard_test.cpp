// The clipboard of the built program in a window (on a private Xvfb, typed into with xdotool), both
// ways, against the X servers people share: the viewer display's CLIPBOARD goes to the server
// display's after F8 v, in Latin-1 with '?' for what Latin-1 lacks, and text put on the server
// display's CLIPBOARD (with xclip) shows on the viewer display's CLIPBOARD. Xvnc runs with its
// defaults (-SendCutText and -AcceptCutText on); x11vnc too (CLIPBOARD and PRIMARY both watched
// and set), with its wait for a display manager skipped (X11VNC_AVOID_WINDOWS=never) and its
// built-in 15 s before it sends a new client any selection waited out. And a scripted server's
// 2 MiB ServerCutText is read and dropped, the session going on after it.
//
// The server displays' selections are set and read as STRING, which is Latin-1 (xclip hands its
// bytes over unconverted, and x11vnc asks only for STRING): the viewer's display in UTF-8.

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/recording_relay.h"
#include "support/rfb_messages.h"
#include "support/scripted_rfb_server.h"
#include "support/tmux_pane.h"  // poll_until
#include "support/x_vnc_servers.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::ClientMessageType;
using test_support::EnvironmentEdit;
using test_support::XVncServer;

std::vector<EnvironmentEdit> on_display(const std::string& display) {
    return {{"DISPLAY", display}, {"XAUTHORITY", std::nullopt}};
}

// The texts of the ClientCutText messages in what a client sent.
std::vector<std::string> client_cut_texts(const std::string& sent) {
    std::vector<std::string> texts;
    for (const auto& message : test_support::split_client_messages(sent)) {
        if (message.type == ClientMessageType::client_cut_text) texts.push_back(message.bytes.substr(8));
    }
    return texts;
}

bool sent_a_pointer_event(const std::string& sent) {
    const auto messages = test_support::split_client_messages(sent);
    return std::any_of(messages.begin(), messages.end(),
                       [](const auto& m) { return m.type == ClientMessageType::pointer_event; });
}

class WindowClipboard : public test_support::WindowSession {
protected:
    void SetUp() override {
        WindowSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (!test_support::on_search_path("xclip")) {
            if (test_support::running_in_ci()) FAIL() << "xclip is not installed (Debian package xclip)";
            GTEST_SKIP() << "xclip is not installed (Debian package xclip)";
        }
    }
    void TearDown() override {
        program_.reset();
        owners_.clear();
        relay_.reset();
        scripted_.reset();
        x_server_.reset();
        WindowSession::TearDown();
    }

    // The program in its window, connected to `port` in the 320x200 mode, once its main loop runs
    // (a move of the pointer reaches the server).
    void start_session(std::uint16_t port, const std::function<std::string()>& sent) {
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(connect_to_menu(port));
        ASSERT_NO_FATAL_FAILURE(xdotool({"type", "1"}));
        const test_support::PictureArea area = test_support::picture_area(window_width_, window_height_);
        ASSERT_NO_FATAL_FAILURE(point_at(area.x + area.width / 2, area.y + area.height / 2,
                                         [&] { return sent_a_pointer_event(sent()); }))
            << "the main loop never ran";
    }

    void start_against(XVncServer::Kind kind) {
        std::string why;
        XVncServer::Options options;
        options.desktop_name = "tavrel clipboard";
        options.x11vnc_selections_at_once = true;
        x_server_ = XVncServer::start(kind, why, options);
        if (!x_server_) {
            if (test_support::running_in_ci()) FAIL() << why << " (a skip is a failure under CI=true)";
            GTEST_SKIP() << why;
        }
        relay_ = std::make_unique<test_support::RecordingRelay>(x_server_->port());
        ASSERT_NO_FATAL_FAILURE(start_session(relay_->port(), [this] { return relay_->from_client(); }));
    }

    // `text` put on a display's CLIPBOARD (as `target`) by an xclip that keeps it there until the
    // test ends.
    void set_clipboard(const std::string& display, const std::string& text, const std::string& target = "UTF8_STRING") {
        owners_.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i"}, on_display(display)));
        ASSERT_TRUE(owners_.back()->write_input(text)) << owners_.back()->log();
        owners_.back()->close_input();
    }

    // A display's CLIPBOARD as xclip reads it (nothing when it has none).
    static std::optional<std::string> clipboard_of(const std::string& display, const std::string& target = "UTF8_STRING") {
        std::string text;
        const auto status = test_support::run_command({"xclip", "-selection", "clipboard", "-t", target, "-o"},
                                                      on_display(display), 10s, &text);
        if (status != 0) return std::nullopt;
        return text;
    }

    // Waits until a display's CLIPBOARD holds `text`; what it held last.
    static std::optional<std::string> wait_for_clipboard(const std::string& display, const std::string& text,
                                                         const std::string& target = "UTF8_STRING",
                                                         std::chrono::milliseconds timeout = step_timeout) {
        std::optional<std::string> seen;
        test_support::poll_until([&] { return (seen = clipboard_of(display, target)) == text; }, timeout);
        return seen;
    }

    std::string report() const {
        std::string text = problem_report();
        if (x_server_) {
            const std::string log = x_server_->log();
            text += "\n--- " + std::string(x_server_->program()) + " (last part):\n" +
                    (log.size() > 3000 ? log.substr(log.size() - 3000) : log);
        }
        return text;
    }

    std::unique_ptr<XVncServer> x_server_;
    std::unique_ptr<test_support::RecordingRelay> relay_;
    std::unique_ptr<test_support::ScriptedRfbServer> scripted_;
    std::vector<std::unique_ptr<ChildProcess>> owners_;  // the xclips that hold a clipboard
};

class WindowClipboardAgainstXServer : public WindowClipboard, public ::testing::WithParamInterface<XVncServer::Kind> {};

TEST_P(WindowClipboardAgainstXServer, EachSidesClipboardReachesTheOther) {
    ASSERT_NO_FATAL_FAILURE(start_against(GetParam()));
    if (IsSkipped()) return;

    // Server to viewer: Latin-1 on the wire, UTF-8 on the viewer's display again. (x11vnc sends
    // none in the first 15 s of a session.)
    const std::string on_server = "Copied on the server: caf\xe9 \xbd\nsecond line";
    ASSERT_NO_FATAL_FAILURE(set_clipboard(x_server_->display(), on_server, "STRING"));
    const std::string shown = "Copied on the server: caf\xc3\xa9 \xc2\xbd\nsecond line";
    EXPECT_EQ(wait_for_clipboard(display_->name(), shown, "UTF8_STRING", 40s), shown) << report();

    // Viewer to server with F8 v: what Latin-1 lacks (the euro sign, an emoji) arrives as '?'.
    const std::string on_viewer = "From the viewer: na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80 end";
    ASSERT_NO_FATAL_FAILURE(set_clipboard(display_->name(), on_viewer));
    ASSERT_EQ(wait_for_clipboard(display_->name(), on_viewer), on_viewer);
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "F8", "v"}));
    ASSERT_TRUE(test_support::poll_until([&] { return !client_cut_texts(relay_->from_client()).empty(); }, step_timeout))
        << report();
    const std::string arrived = "From the viewer: na\xefve ? ? end";
    EXPECT_EQ(client_cut_texts(relay_->from_client()), std::vector<std::string>{arrived});
    EXPECT_EQ(wait_for_clipboard(x_server_->display(), arrived, "STRING"), arrived) << report();
    const auto messages = test_support::split_client_messages(relay_->from_client());
    EXPECT_TRUE(std::none_of(messages.begin(), messages.end(),
                             [](const auto& m) { return m.type == ClientMessageType::key_event; }))
        << "F8 and v are the viewer's own";

    // The server's clipboard is now the viewer's text with '?' in it. Passed back, it would take
    // the place of the viewer's own, which holds more: neither server passes it back.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(clipboard_of(display_->name()), on_viewer) << report();
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowClipboardAgainstXServer,
                         ::testing::Values(XVncServer::Kind::x11vnc, XVncServer::Kind::xvnc),
                         [](const ::testing::TestParamInfo<XVncServer::Kind>& param_info) {
                             return param_info.param == XVncServer::Kind::x11vnc ? "x11vnc" : "Xvnc";
                         });

// 2 MiB of clipboard text is read and dropped: the viewer's clipboard keeps what it had, and the
// session goes on (the update behind it is drawn, the next text arrives, a key reaches the server).
TEST_F(WindowClipboard, ATwoMebibyteServerTextIsConsumedAndTheSessionGoesOn) {
    using test_support::Step;
    const std::string huge(2 * 1024 * 1024, 'h');
    scripted_ = std::make_unique<test_support::ScriptedRfbServer>(std::vector<Step>{
        Step::send(test_support::rfb_greeting()), Step::wait_until_received(12), Step::send(test_support::security_type(1)),
        Step::wait_until_received(13), Step::send(test_support::server_init(320, 200, 8, "clipboard")),
        Step::wait_for_release(), Step::send(test_support::server_cut_text(huge)),
        Step::send(test_support::framebuffer_update({test_support::solid_rectangle(0, 0, 320, 200, 15)})),
        Step::wait_for_release(), Step::send(test_support::server_cut_text("after the long one")), Step::never_answer()});
    ASSERT_NO_FATAL_FAILURE(start_session(scripted_->port(), [this] { return scripted_->received(); }));
    const std::string own = "the viewer's own";
    ASSERT_NO_FATAL_FAILURE(set_clipboard(display_->name(), own));
    ASSERT_EQ(wait_for_clipboard(display_->name(), own), own);

    scripted_->release();
    const auto middle_drawn = [&] {
        const test_support::Screenshot shot = x11_->capture(window_);
        return shot.width > 0 && shot.at(shot.width / 2, shot.height / 2) != 0;
    };
    ASSERT_TRUE(test_support::poll_until(middle_drawn, step_timeout)) << "the update behind the text" << problem_report();
    EXPECT_EQ(clipboard_of(display_->name()), own) << "the long text is not offered";

    scripted_->release();
    EXPECT_EQ(wait_for_clipboard(display_->name(), "after the long one"), "after the long one") << problem_report();
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "q"}));
    const auto typed = [&] {
        const auto events = test_support::key_events(test_support::split_client_messages(scripted_->received()));
        return std::count(events.begin(), events.end(), test_support::ClientKeyEvent{false, 'q'}) == 1;
    };
    EXPECT_TRUE(test_support::poll_until(typed, step_timeout)) << problem_report();
    EXPECT_FALSE(program_->wait_for_exit(0ms).has_value()) << "the program still runs";
}

}  // namespace

#endif
