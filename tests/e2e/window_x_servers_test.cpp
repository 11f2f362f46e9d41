// The built program in a window (on a private Xvfb, typed into with xdotool) against the VNC
// servers people run on X, x11vnc and TigerVNC's Xvnc, each serving a display of its own where
// x_test_client records the keys and buttons it gets with the modifier state of each. What must
// arrive: keys with their modifiers held around them, clicks with Shift or Ctrl held, the wheel,
// clicks with no time between press and release, capitals without the server's Caps Lock; and on
// every way out (focus lost, Alt+F10, the window closed, SIGTERM) no modifier left down.

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/end_of_run.h"
#include "support/child_process.h"
#include "support/recording_relay.h"
#include "support/rfb_messages.h"
#include "support/x_vnc_servers.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::XVncServer;

// X's modifier masks in an event's state.
constexpr unsigned shift_mask = 0x01, lock_mask = 0x02, control_mask = 0x04, mod1_alt = 0x08, mod4_super = 0x40;
constexpr unsigned modifier_masks = shift_mask | lock_mask | control_mask | mod1_alt | mod4_super;

// The modifier keysyms the client may send.
const std::vector<unsigned long> modifier_keysyms = {0xffe1, 0xffe2, 0xffe3, 0xffe4, 0xffe9, 0xffea, 0xffeb, 0xffec};
bool is_modifier(unsigned long keysym) {
    return std::find(modifier_keysyms.begin(), modifier_keysyms.end(), keysym) != modifier_keysyms.end();
}

// A line of x_test_client's record: a key (by keysym) or a button, pressed or released.
struct XInput {
    bool key = false;
    bool down = false;
    unsigned long code = 0;  // keysym or button number
    unsigned state = 0;      // the modifiers held before it
};

std::vector<XInput> x_inputs(const std::string& log) {
    std::vector<XInput> inputs;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        XInput input;
        int down = 0, x = 0, y = 0;
        if (std::sscanf(line.c_str(), "KEY down=%d keysym=0x%lx state=0x%x", &down, &input.code, &input.state) == 3) {
            input.key = true;
        } else if (std::sscanf(line.c_str(), "BUTTON down=%d button=%lu x=%d y=%d state=0x%x", &down, &input.code, &x, &y,
                               &input.state) != 5) {
            continue;
        }
        input.down = down == 1;
        inputs.push_back(input);
    }
    return inputs;
}

// Modifier keys pressed and not released in these inputs.
std::vector<unsigned long> modifiers_left_down(const std::vector<XInput>& inputs) {
    std::vector<unsigned long> down;
    for (const XInput& input : inputs) {
        if (!input.key || !is_modifier(input.code)) continue;
        if (input.down) {
            down.push_back(input.code);
        } else {
            std::erase(down, input.code);
        }
    }
    return down;
}

std::vector<unsigned long> modifiers_left_down(const std::vector<test_support::ClientKeyEvent>& events) {
    std::vector<XInput> inputs;
    for (const auto& event : events) inputs.push_back({true, event.down, event.keysym, 0});
    return modifiers_left_down(inputs);
}

std::string kind_name(XVncServer::Kind kind) { return kind == XVncServer::Kind::x11vnc ? "x11vnc" : "Xvnc"; }

class WindowAgainstXServer : public test_support::WindowSession {
protected:
    void start_server(XVncServer::Kind kind) {
        if (HasFatalFailure() || IsSkipped()) return;
        const auto missing = [](const std::string& why) {
            if (test_support::running_in_ci()) {
                FAIL() << why << " (a skip is a failure under CI=true)";
            } else {
                GTEST_SKIP() << why;
            }
        };
        if (test_support::x_test_client_path().empty()) return missing("x_test_client was not built (no Xlib)");
        std::string why;
        XVncServer::Options options;
        options.desktop_name = "tavrel keys";
        x_server_ = XVncServer::start(kind, why, options);
        if (!x_server_) return missing(why);
        scene_ = std::make_unique<ChildProcess>(std::vector<std::string>{test_support::x_test_client_path()},
                                                x_server_->x_environment());
        ASSERT_TRUE(scene_->wait_for_text("READY")) << scene_->log();
        relay_ = std::make_unique<test_support::RecordingRelay>(x_server_->port());
    }

    // The program in its window, connected through the relay in the 320x200 mode, with the
    // pointer over the middle of its picture: once the server's pointer is there, the main loop
    // runs. Cell (160, 100) shows desktop pixel (160, 100) at the start position.
    void start_session(XVncServer::Kind kind) {
        ASSERT_NO_FATAL_FAILURE(start_server(kind));
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_NO_FATAL_FAILURE(connect_to_menu(relay_->port()));
        ASSERT_NO_FATAL_FAILURE(xdotool({"type", "1"}));
        const test_support::PictureArea area = test_support::picture_area(window_width_, window_height_);
        ASSERT_NO_FATAL_FAILURE(point_at(area.x + area.width / 2, area.y + area.height / 2, [this] {
            return x_server_->pointer_location() == std::pair<int, int>{160, 100};
        })) << report();
    }

    std::string report() const {
        std::string text = problem_report();
        if (relay_) {
            std::ostringstream sent;
            const auto messages = test_support::split_client_messages(relay_->from_client());
            for (size_t i = messages.size() > 40 ? messages.size() - 40 : 0; i < messages.size(); ++i) {
                if (messages[i].type == test_support::ClientMessageType::key_event ||
                    messages[i].type == test_support::ClientMessageType::pointer_event) {
                    sent << "\n" << messages[i];
                }
            }
            text += "\n--- the client's last key and pointer events (of " + std::to_string(messages.size()) +
                    " messages, " + std::to_string(relay_->from_server().size()) + " bytes from the server):" + sent.str();
        }
        if (scene_) text += "\n--- x_test_client:\n" + scene_->log();
        if (x_server_) text += "\n--- " + std::string(x_server_->program()) + " (last part):\n" + last_part(x_server_->log());
        return text;
    }
    static std::string last_part(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

    // What x_test_client recorded from `mark` on, once `done` holds for it (or the step's time is up).
    std::vector<XInput> inputs_after(size_t mark, const std::function<bool(const std::vector<XInput>&)>& done) {
        std::vector<XInput> inputs;
        const auto deadline = std::chrono::steady_clock::now() + step_timeout;
        do {
            inputs = x_inputs(scene_->log().substr(mark));
            if (done(inputs)) break;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return inputs;
    }

    // Types with xdotool and expects `keysym` pressed with exactly the `state` modifiers held (of
    // Shift, Lock, Control, Alt and Super), the modifiers pressed before it and all let go after.
    void expect_key(const std::vector<std::string>& typed, unsigned long keysym, unsigned state) {
        SCOPED_TRACE(typed.back());
        const size_t mark = scene_->log_size();
        ASSERT_NO_FATAL_FAILURE(xdotool(typed));
        const auto settled = [&](const std::vector<XInput>& inputs) {
            const bool released = std::any_of(inputs.begin(), inputs.end(), [&](const XInput& i) {
                return i.key && !i.down && i.code == keysym;
            });
            return released && modifiers_left_down(inputs).empty();
        };
        const std::vector<XInput> inputs = inputs_after(mark, settled);
        ASSERT_TRUE(settled(inputs)) << "the key or a modifier's release never came" << report();
        const auto press = std::find_if(inputs.begin(), inputs.end(), [&](const XInput& i) {
            return i.key && i.down && i.code == keysym;
        });
        ASSERT_NE(press, inputs.end());
        EXPECT_EQ(press->state & modifier_masks, state) << "keysym 0x" << std::hex << keysym << report();
        for (const XInput& input : inputs) {
            if (input.key && !is_modifier(input.code) && input.code != keysym) {
                ADD_FAILURE() << "another key came too: 0x" << std::hex << input.code << report();
            }
        }
    }

    // A click (or a wheel notch) with xdotool: the button pressed with `state` held, then released.
    void expect_click(const std::vector<std::string>& done_with, unsigned long button, unsigned state) {
        SCOPED_TRACE(done_with.back());
        const size_t mark = scene_->log_size();
        ASSERT_NO_FATAL_FAILURE(xdotool(done_with));
        const auto settled = [&](const std::vector<XInput>& inputs) {
            return std::any_of(inputs.begin(), inputs.end(),
                               [&](const XInput& i) { return !i.key && !i.down && i.code == button; }) &&
                   modifiers_left_down(inputs).empty();
        };
        const std::vector<XInput> inputs = inputs_after(mark, settled);
        ASSERT_TRUE(settled(inputs)) << report();
        const auto press = std::find_if(inputs.begin(), inputs.end(),
                                        [&](const XInput& i) { return !i.key && i.down && i.code == button; });
        ASSERT_NE(press, inputs.end()) << report();
        EXPECT_EQ(press->state & modifier_masks, state) << "button " << button << report();
    }

    std::unique_ptr<XVncServer> x_server_;
    std::unique_ptr<ChildProcess> scene_;
    std::unique_ptr<test_support::RecordingRelay> relay_;
};

class WindowKeysAgainstXServer : public WindowAgainstXServer,
                                 public ::testing::WithParamInterface<XVncServer::Kind> {
protected:
    void TearDown() override {
        program_.reset();
        relay_.reset();
        scene_.reset();
        x_server_.reset();
        WindowSession::TearDown();
    }
};

// (Shift+F1 is left out: x11vnc in its XKB mode, which it picks for Xvfb's keymap, lets go of
// Shift to type F1 at the level it finds it; window_input_test shows what the client sends.)
TEST_P(WindowKeysAgainstXServer, KeysAndClicksArriveWithTheirModifiersHeld) {
    ASSERT_NO_FATAL_FAILURE(start_session(GetParam()));
    if (IsSkipped()) return;
    expect_key({"key", "shift+Up"}, 0xff52, shift_mask);
    expect_key({"key", "ctrl+Left"}, 0xff51, control_mask);
    expect_key({"key", "shift+Insert"}, 0xff63, shift_mask);
    expect_key({"key", "ctrl+alt+t"}, 0x74, control_mask | mod1_alt);
    expect_key({"key", "ctrl+alt+Delete"}, 0xffff, control_mask | mod1_alt);
    expect_key({"key", "ctrl+shift+a"}, 0x41, control_mask | shift_mask);
    expect_key({"key", "ctrl+Return"}, 0xff0d, control_mask);
    expect_key({"key", "ctrl+space"}, 0x20, control_mask);
    expect_key({"key", "super+e"}, 0x65, mod4_super);
    expect_key({"type", "~"}, 0x7e, shift_mask);
    expect_key({"type", "a"}, 0x61, 0);

    expect_click({"keydown", "shift", "click", "1", "keyup", "shift"}, 1, shift_mask);
    expect_click({"keydown", "ctrl", "click", "1", "keyup", "ctrl"}, 1, control_mask);
    expect_click({"click", "4"}, 4, 0);  // the wheel away from the user
    expect_click({"click", "5"}, 5, 0);

    // Ten clicks with no time between press and release, all between two passes of the client.
    const size_t mark = scene_->log_size();
    std::vector<std::string> clicks;
    for (int i = 0; i < 10; ++i) clicks.insert(clicks.end(), {"mousedown", "1", "mouseup", "1"});
    ASSERT_NO_FATAL_FAILURE(xdotool(clicks));
    const auto count = [](const std::vector<XInput>& inputs, bool down) {
        return std::count_if(inputs.begin(), inputs.end(),
                             [&](const XInput& i) { return !i.key && i.code == 1 && i.down == down; });
    };
    const std::vector<XInput> inputs =
        inputs_after(mark, [&](const std::vector<XInput>& got) { return count(got, false) >= 10; });
    EXPECT_EQ(count(inputs, true), 10) << report();
    EXPECT_EQ(count(inputs, false), 10) << report();
}

// Capitals typed with Shift go with Shift: a server that types them from its own keymap needs no
// Caps Lock, and none is left on after the session.
TEST_P(WindowKeysAgainstXServer, CapitalsLeaveTheServersCapsLockOff) {
    ASSERT_NO_FATAL_FAILURE(start_session(GetParam()));
    if (IsSkipped()) return;
    const size_t mark = scene_->log_size();
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "30", "ABCxyZ"}));
    const std::vector<XInput> inputs = inputs_after(mark, [](const std::vector<XInput>& got) {
        return std::count_if(got.begin(), got.end(), [](const XInput& i) { return i.key && !i.down && !is_modifier(i.code); }) >= 6 &&
               modifiers_left_down(got).empty();
    });
    std::string typed;
    for (const XInput& input : inputs) {
        if (input.key && input.down && !is_modifier(input.code) && input.code != 0xffe5) typed += static_cast<char>(input.code);
        EXPECT_FALSE(input.key && input.code == 0xffe5) << "the server pressed Caps Lock" << report();
        EXPECT_EQ(input.state & lock_mask, 0u) << report();
    }
    EXPECT_EQ(typed, "ABCxyZ") << report();
    std::string xset;
    ASSERT_EQ(test_support::run_command({"xset", "q"}, x_server_->x_environment(), 10s, &xset), 0);
    EXPECT_NE(xset.find("Caps Lock:   off"), std::string::npos) << xset;
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowKeysAgainstXServer,
                         ::testing::Values(XVncServer::Kind::x11vnc, XVncServer::Kind::xvnc),
                         [](const ::testing::TestParamInfo<XVncServer::Kind>& param_info) { return kind_name(param_info.param); });

// Shift held and already sent (with a click), then the session loses the keyboard or ends: the
// server must end with no modifier down. The client's own record (through the relay) says what it
// sent; x_test_client says what the server did (Xvnc also lets go of a leaving client's keys
// itself, x11vnc does not).
enum class WayOut { focus_lost, alt_f10, window_closed, sigterm };

struct WayOutCase {
    XVncServer::Kind kind;
    WayOut way;
};

std::string way_name(WayOut way) {
    switch (way) {
        case WayOut::focus_lost: return "FocusLost";
        case WayOut::alt_f10: return "AltF10";
        case WayOut::window_closed: return "WindowClosed";
        case WayOut::sigterm: return "Sigterm";
    }
    return "";
}

class WindowWayOutAgainstXServer : public WindowAgainstXServer, public ::testing::WithParamInterface<WayOutCase> {
protected:
    void TearDown() override {
        other_window_.reset();
        program_.reset();
        relay_.reset();
        scene_.reset();
        x_server_.reset();
        WindowSession::TearDown();
    }
    std::unique_ptr<ChildProcess> other_window_;
};

TEST_P(WindowWayOutAgainstXServer, LeavesNoModifierDownOnTheServer) {
    ASSERT_NO_FATAL_FAILURE(start_session(GetParam().kind));
    if (IsSkipped()) return;
    const size_t mark = scene_->log_size();
    ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "shift", "click", "1"}));
    std::vector<XInput> inputs = inputs_after(mark, [](const std::vector<XInput>& got) {
        return std::any_of(got.begin(), got.end(), [](const XInput& i) { return !i.key && !i.down; });
    });
    ASSERT_EQ(modifiers_left_down(inputs), std::vector<unsigned long>{0xffe1}) << "Shift held with the click" << report();

    std::optional<int> status;
    switch (GetParam().way) {
        case WayOut::focus_lost:
            // Another window takes the keyboard focus on the viewer's display.
            other_window_ = std::make_unique<ChildProcess>(std::vector<std::string>{test_support::x_test_client_path()},
                                                           std::vector<test_support::EnvironmentEdit>{{"DISPLAY", display_->name()}});
            ASSERT_TRUE(other_window_->wait_for_text("READY")) << other_window_->log();
            break;
        case WayOut::alt_f10:
            ASSERT_NO_FATAL_FAILURE(xdotool({"key", "alt+F10"}));
            status = wait_for_exit();
            EXPECT_EQ(status, exit_normal);
            break;
        case WayOut::window_closed:
            ASSERT_TRUE(x11_->ask_to_close(window_));
            status = wait_for_exit();
            EXPECT_EQ(status, exit_normal);
            break;
        case WayOut::sigterm:
            ASSERT_EQ(::kill(program_->pid(), SIGTERM), 0);
            status = wait_for_exit();
            EXPECT_EQ(status, exit_signal_base + SIGTERM);
            break;
    }
    inputs = inputs_after(mark, [](const std::vector<XInput>& got) { return modifiers_left_down(got).empty(); });
    EXPECT_TRUE(modifiers_left_down(inputs).empty()) << "Shift left down on the server" << report();
    if (GetParam().way != WayOut::focus_lost) {
        EXPECT_TRUE(relay_->wait_for_client_end(10s));
    } else {
        // The session goes on; a key typed after the focus came back has no Shift.
        other_window_.reset();
        ASSERT_NO_FATAL_FAILURE(xdotool({"keyup", "shift"}));
        ASSERT_NO_FATAL_FAILURE(xdotool({"windowfocus", "--sync", std::to_string(window_)}));
        expect_key({"type", "q"}, 0x71, 0);
    }
    const auto sent = test_support::key_events(test_support::split_client_messages(relay_->from_client()));
    EXPECT_TRUE(modifiers_left_down(sent).empty()) << "the client's own KeyEvents leave Shift pressed";
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& e) { return e.keysym == 0xffe9; }))
        << "the Alt of Alt+F10 is never sent";
    if (GetParam().way != WayOut::focus_lost) {
        ASSERT_NO_FATAL_FAILURE(xdotool({"keyup", "shift"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WindowWayOutAgainstXServer,
    ::testing::Values(WayOutCase{XVncServer::Kind::x11vnc, WayOut::focus_lost}, WayOutCase{XVncServer::Kind::x11vnc, WayOut::alt_f10},
                      WayOutCase{XVncServer::Kind::x11vnc, WayOut::window_closed}, WayOutCase{XVncServer::Kind::x11vnc, WayOut::sigterm},
                      WayOutCase{XVncServer::Kind::xvnc, WayOut::focus_lost}, WayOutCase{XVncServer::Kind::xvnc, WayOut::sigterm}),
    [](const ::testing::TestParamInfo<WayOutCase>& param_info) {
        return kind_name(param_info.param.kind) + "_" + way_name(param_info.param.way);
    });

}  // namespace

#endif
