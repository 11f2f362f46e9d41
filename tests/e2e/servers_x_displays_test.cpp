// The client against the VNC servers people run on X: x11vnc serving a private Xvfb, and
// TigerVNC's Xvnc. Each case starts its own server on 127.0.0.1 with a known scene on the display
// (x_test_client: coloured rectangles on a magenta ground, and a record of the input it gets),
// puts a recording relay between client and server, and runs the whole program in this process
// (the picture and the palette are read straight from the machine) or as the built binary.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "servers_session.h"
#include "client/options.h"
#include "support/child_process.h"
#include "support/farewell_text.h"
#include "support/live_session.h"
#include "support/recording_relay.h"
#include "support/server_stream.h"
#include "support/x_client_keys.h"
#include "support/x_vnc_servers.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::farewell_rows;
using test_support::LiveSession;
using test_support::RecordingRelay;
using test_support::Rgb8;
using test_support::XVncServer;

constexpr const char* desktop_name = "tavrel interop desk";
constexpr int desktop_width = 640, desktop_height = 480;

// A region of the scene, in the server's coordinates.
struct Region {
    const char* name;
    int x, y, width, height;
    const char* colour;
    Rgb8 rgb;
};

constexpr Rgb8 magenta{255, 0, 255};
const char* const background = "#ff00ff";
// All inside the part of the desktop the 320x200 screen shows (server columns 1 to 320, rows 1
// to 198), away from the top-left corner where the servers draw the pointer they were sent first.
const std::vector<Region> regions = {
    {"red", 20, 20, 60, 40, "#ff0000", {255, 0, 0}},       {"green", 100, 20, 60, 40, "#00ff00", {0, 255, 0}},
    {"blue", 180, 20, 60, 40, "#0000ff", {0, 0, 255}},     {"white", 20, 100, 60, 40, "#ffffff", {255, 255, 255}},
    {"yellow", 100, 100, 60, 40, "#ffff00", {255, 255, 0}}, {"cyan", 180, 100, 60, 40, "#00ffff", {0, 255, 255}},
    {"black", 260, 100, 60, 40, "#000000", {0, 0, 0}},
};
// Ground points between the regions.
const std::vector<std::pair<int, int>> ground_points = {{90, 40}, {300, 30}, {10, 180}, {250, 80}};
// The region the update cases repaint.
constexpr int changing_x = 20, changing_y = 160, changing_width = 80, changing_height = 30;

// Pure colours come through every colour map the servers use within a step of 8-bit rounding.
constexpr int colour_tolerance = 8;

// A server pixel (X, Y) shows on screen column X, row Y.
Rgb8 server_pixel(const pc::Machine& machine, int x, int y) { return servers::shown_at(machine, x, y); }

bool scene_shown(const pc::Machine& machine) {
    if (machine.vga().mode() != pc::VideoMode::mode13) return false;
    for (const Region& region : regions) {
        const Rgb8 seen = server_pixel(machine, region.x + region.width / 2, region.y + region.height / 2);
        if (!servers::close_to(seen, region.rgb, colour_tolerance)) return false;
    }
    for (const auto& [x, y] : ground_points) {
        if (!servers::close_to(server_pixel(machine, x, y), magenta, colour_tolerance)) return false;
    }
    return true;
}

std::string describe_scene(LiveSession& session) {
    std::ostringstream out;
    session.inspect([&](const pc::Machine& machine) {
        if (machine.vga().mode() != pc::VideoMode::mode13) {
            out << "not in mode 13h";
            return;
        }
        for (const Region& region : regions) {
            out << region.name << " shows "
                << server_pixel(machine, region.x + region.width / 2, region.y + region.height / 2) << "; ";
        }
        for (const auto& [x, y] : ground_points) out << "ground (" << x << ", " << y << ") " << server_pixel(machine, x, y) << "; ";
    });
    return out.str();
}

// Which server, on a display of which depth.
struct Setup {
    XVncServer::Kind kind;
    int depth;
};

std::ostream& operator<<(std::ostream& out, const Setup& setup) {
    return out << (setup.kind == XVncServer::Kind::x11vnc ? "x11vnc" : "Xvnc") << " at depth " << setup.depth;
}

std::string setup_name(const ::testing::TestParamInfo<Setup>& info) {
    std::string name = info.param.kind == XVncServer::Kind::x11vnc ? "x11vnc" : "Xvnc";
    if (info.param.depth != 24) name += "_depth" + std::to_string(info.param.depth);
    return name;
}

class XDisplayServer : public ::testing::TestWithParam<Setup> {
protected:
    void SetUp() override {
        if (test_support::x_test_client_path().empty()) SKIP_OR_FAIL_WITHOUT("x_test_client was not built (no Xlib)");
        std::string why;
        server_ = XVncServer::start(GetParam().kind, why, server_options());
        if (!server_) SKIP_OR_FAIL_WITHOUT(why);
        std::vector<std::string> command = {test_support::x_test_client_path(), "--background", background};
        for (const Region& region : regions) {
            command.push_back("--fill");
            command.push_back(fill_text(region.x, region.y, region.width, region.height, region.colour));
        }
        command.push_back("--fill");
        command.push_back(fill_text(changing_x, changing_y, changing_width, changing_height, "#ff0000"));
        scene_ = std::make_unique<ChildProcess>(command, server_->x_environment());
        ASSERT_TRUE(scene_->wait_for_text("READY")) << "x_test_client: " << scene_->log();
        relay_ = std::make_unique<RecordingRelay>(server_->port());
    }

    void TearDown() override {
        // The client first, while the server still runs, then the scene and the server.
        session_.reset();
        relay_.reset();
        scene_.reset();
        server_.reset();
    }

    virtual XVncServer::Options server_options() const {
        XVncServer::Options options;
        options.width = desktop_width;
        options.height = desktop_height;
        options.desktop_name = desktop_name;
        options.depth = GetParam().depth;
        return options;
    }

    static std::string fill_text(int x, int y, int width, int height, const char* colour) {
        return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
               std::to_string(height) + "," + colour;
    }

    std::string server_name() const {
        std::string name = server_->program();
        if (GetParam().depth != 24) name += " at depth " + std::to_string(GetParam().depth);
        return name;
    }

    // The program started in this process and taken to the mode menu.
    void connect() {
        session_ = std::make_unique<LiveSession>();
        session_->type(servers::connect_keys(relay_->port()));
        ASSERT_TRUE(session_->wait_for_text("Choose a video mode")) << rows_text() << "\nserver log:\n" << server_->log();
    }

    // ... and on to the 256-colour mode, until the scene is on the screen.
    void show_scene() {
        ASSERT_NO_FATAL_FAILURE(connect());
        const auto chosen = std::chrono::steady_clock::now();
        session_->type("1");
        ASSERT_TRUE(session_->wait_until(scene_shown, 20s)) << describe_scene(*session_);
        first_picture_after_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - chosen);
    }

    std::string rows_text() {
        std::string text;
        if (session_) {
            for (const std::string& row : session_->text_rows()) text += row + "\n";
        }
        return text;
    }

    // Repaints the changing region and waits until x_test_client has done it.
    void repaint(const char* colour) {
        const size_t mark = scene_->log_size();
        ASSERT_TRUE(scene_->write_input("fill " + fill_text(changing_x, changing_y, changing_width, changing_height, colour) + "\n"));
        ASSERT_TRUE(scene_->wait_for_text("FILLED", 10s, mark)) << scene_->log();
    }

    // The start-up report against the ServerInit the server sent; Escape leaves from the menu.
    void check_report() {
        ASSERT_NO_FATAL_FAILURE(connect());
        const std::vector<std::string> rows = session_->text_rows();
        const test_support::ServerStream stream = test_support::parse_server_stream(relay_->from_server());
        ASSERT_EQ(stream.width, desktop_width);
        ASSERT_EQ(stream.height, desktop_height);
        ASSERT_EQ(stream.name, desktop_name);

        const auto shows = [&](const std::string& line) { return std::find(rows.begin(), rows.end(), line) != rows.end(); };
        EXPECT_TRUE(shows("Server RFB version: " + stream.version)) << rows_text();
        EXPECT_TRUE(shows("Dimensions: 640x480")) << rows_text();
        EXPECT_TRUE(shows("Color depth: " + std::to_string(stream.depth) + " bpp")) << rows_text();
        EXPECT_TRUE(shows(std::string("Server name: \"") + desktop_name + "\"")) << rows_text();
        servers::observe(server_name(), "RFB " + stream.version + ", " + std::to_string(stream.width) + "x" +
                                            std::to_string(stream.height) + ", depth " + std::to_string(stream.depth) +
                                            ", " + std::to_string(stream.bits_per_pixel) + " bits per pixel, true colour " +
                                            (stream.true_colour ? "yes" : "no"));

        // Escape in the menu leaves without the farewell, and the server sees the connection go.
        const size_t mark = server_->log_size();
        session_->type("\x1b");
        EXPECT_EQ(session_->wait_for_end(), exit_normal) << session_->failure();
        EXPECT_TRUE(relay_->wait_for_client_end(10s));
        EXPECT_TRUE(server_->wait_for_client_gone(10s, mark)) << server_->log();
    }

    // In mode 13h the palette is the server's colour map and the scene is where it belongs.
    void check_colour_map_and_scene() {
        ASSERT_NO_FATAL_FAILURE(show_scene());
        const test_support::ServerStream stream = test_support::parse_server_stream(relay_->from_server());
        ASSERT_FALSE(stream.colour_maps.empty()) << "no SetColourMapEntries from " << server_name();
        std::string mismatch;
        session_->inspect([&](const pc::Machine& machine) { mismatch = servers::palette_mismatch(machine, stream.colour_maps.back()); });
        EXPECT_EQ(mismatch, "");

        // The edges of one region, exactly where the placement puts them: the red rectangle covers
        // server columns 20 to 79 and rows 20 to 59.
        session_->inspect([&](const pc::Machine& machine) {
            const Rgb8 red{255, 0, 0};
            EXPECT_TRUE(servers::close_to(server_pixel(machine, 20, 20), red, colour_tolerance));
            EXPECT_TRUE(servers::close_to(server_pixel(machine, 79, 59), red, colour_tolerance));
            for (const auto& [x, y] : std::vector<std::pair<int, int>>{{19, 20}, {20, 19}, {80, 59}, {79, 60}}) {
                EXPECT_TRUE(servers::close_to(server_pixel(machine, x, y), magenta, colour_tolerance))
                    << "server pixel (" << x << ", " << y << ") shows " << server_pixel(machine, x, y);
            }
        });

        const test_support::ServerColourMap& map = stream.colour_maps.back();
        std::ostringstream seen;
        seen << stream.colour_maps.size() << " SetColourMapEntries (last: first colour " << map.first_colour << ", "
             << map.entries.size() << " entries); scene on screen " << first_picture_after_.count()
             << " ms after the mode key, " << stream.updates.size() << " updates by then";
        if (!stream.updates.empty()) {
            seen << " (first: " << stream.updates.front().rectangles << " rectangles, " << stream.updates.front().pixels
                 << " pixels)";
        }
        seen << ", " << stream.cut_texts.size() << " ServerCutText";
        servers::observe(server_name(), seen.str());
    }

    // Each display mode shows exactly what the server's updates hold.
    void check_every_mode() {
        struct Mode {
            const char* key;
            const char* name;
        };
        for (const Mode& mode : {Mode{"1", "320x200x256"}, Mode{"2", "640x480x16"}, Mode{"3", "80x50 text"}}) {
            SCOPED_TRACE(mode.name);
            session_.reset();
            relay_ = std::make_unique<RecordingRelay>(server_->port());
            ASSERT_NO_FATAL_FAILURE(connect());
            const auto chosen = std::chrono::steady_clock::now();
            session_->type(mode.key);
            std::string mismatch;
            size_t compared = 0;
            EXPECT_TRUE(servers::wait_for_screen_to_match(*session_, *relay_, 30s, mismatch, compared)) << mismatch;
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - chosen);
            servers::observe(server_name(), std::string(mode.name) + ": " + std::to_string(compared) +
                                                " places on screen as sent, " + std::to_string(took.count()) +
                                                " ms after the mode key");
        }
    }

    // Changes on the display keep coming to the screen.
    void check_updates() {
        ASSERT_NO_FATAL_FAILURE(show_scene());
        const auto shows = [](Rgb8 colour) {
            return [colour](const pc::Machine& machine) {
                return servers::close_to(server_pixel(machine, changing_x + changing_width / 2, changing_y + changing_height / 2),
                                         colour, colour_tolerance);
            };
        };
        struct Change {
            const char* colour;
            Rgb8 rgb;
        };
        const std::vector<Change> changes = {
            {"#0000ff", {0, 0, 255}}, {"#00ff00", {0, 255, 0}}, {"#ffffff", {255, 255, 255}},
            {"#000000", {0, 0, 0}},   {"#ffff00", {255, 255, 0}}, {"#ff0000", {255, 0, 0}},
            // A colour the scene did not have: on a colour-mapped display a new colour-map cell.
            {"#db24aa", {219, 36, 170}},
        };
        std::chrono::milliseconds slowest{0};
        for (const Change& change : changes) {
            ASSERT_NO_FATAL_FAILURE(repaint(change.colour));
            const auto painted = std::chrono::steady_clock::now();
            ASSERT_TRUE(session_->wait_until(shows(change.rgb), 15s)) << "the change to " << change.colour << " never came";
            slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - painted));
        }

        // A screen that changes all the time: how many updates the client gets through in 2 seconds
        // (for the record: x11vnc may nap through all of it), and the last change still comes.
        const size_t updates_before = servers::updates_in(relay_->from_server());
        const auto start = std::chrono::steady_clock::now();
        bool blue = false;
        while (std::chrono::steady_clock::now() - start < 2s) {
            blue = !blue;
            ASSERT_NO_FATAL_FAILURE(repaint(blue ? "#0000ff" : "#ffff00"));
            std::this_thread::sleep_for(10ms);
        }
        const size_t updates = servers::updates_in(relay_->from_server()) - updates_before;
        EXPECT_TRUE(session_->wait_until(shows(blue ? Rgb8{0, 0, 255} : Rgb8{255, 255, 0}), 15s));
        servers::observe(server_name(), "each of " + std::to_string(changes.size()) + " repaints on screen within " +
                                            std::to_string(slowest.count()) + " ms; " + std::to_string(updates) +
                                            " updates in 2 s of continuous repainting; " +
                                            std::to_string(test_support::parse_server_stream(relay_->from_server()).colour_maps.size()) +
                                            " SetColourMapEntries in all");
    }

    // The built program, headless, with `arguments` after --headless: the dialogue typed, mode 1,
    // a key to the X client, then Ctrl+] ends it with the farewell. `client_opening_bytes` is what
    // it sends up to SetEncodings.
    void check_built_program(const std::vector<std::string>& arguments,
                             size_t client_opening_bytes = servers::opening_bytes_through_set_encodings) {
        std::vector<std::string> command = {TAVREL_BINARY, "--headless"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess viewer(command);
        ASSERT_TRUE(viewer.started()) << viewer.error();
        viewer.write_input(servers::connect_keys(relay_->port()));
        // The security wait swallows keys typed ahead, so the mode key goes once the client has
        // sent SetEncodings: from then on only the menu reads keys.
        ASSERT_TRUE(servers::wait_for_client_bytes(*relay_, client_opening_bytes, 20s)) << viewer.log();
        viewer.write_input("1");
        ASSERT_TRUE(relay_->wait_for_server([](const std::string& bytes) { return servers::updates_in(bytes) > 0; }, 20s))
            << viewer.log();
        // The first update has come: the main loop is running and takes keys.
        viewer.write_input("q");
        EXPECT_TRUE(scene_->wait_for_text("KEY down=1 keysym=0x71", 15s)) << scene_->log();

        const size_t mark = server_->log_size();
        viewer.write_input("\x1d");  // Ctrl+], the headless Alt+F10
        EXPECT_EQ(viewer.wait_for_exit(20s), exit_normal) << viewer.log();
        viewer.wait_for_output_end(5s);
        EXPECT_NE(viewer.standard_output().find(farewell_rows.front()), std::string::npos) << viewer.log();
        EXPECT_TRUE(server_->wait_for_client_gone(10s, mark)) << server_->log();
    }

    std::unique_ptr<XVncServer> server_;
    std::unique_ptr<ChildProcess> scene_;
    std::unique_ptr<RecordingRelay> relay_;
    std::unique_ptr<LiveSession> session_;
    std::chrono::milliseconds first_picture_after_{0};
};

TEST_P(XDisplayServer, StartUpReportsTheServersSizeDepthAndName) { check_report(); }

TEST_P(XDisplayServer, ColourMapIsLoadedAndTheFirstPictureShowsTheScene) { check_colour_map_and_scene(); }

TEST_P(XDisplayServer, EveryModeDrawsWhatTheServerSent) { check_every_mode(); }

TEST_P(XDisplayServer, UpdatesFollowTheRemoteScreen) { check_updates(); }

TEST_P(XDisplayServer, BellAndClipboardOfTheDisplayLeaveTheSessionInStep) {
    ASSERT_NO_FATAL_FAILURE(show_scene());
    ASSERT_TRUE(scene_->write_input("bell\n"));
    ASSERT_TRUE(scene_->wait_for_text("RANG", 10s)) << scene_->log();
    const std::string text = "Copied on the X display";
    ASSERT_TRUE(scene_->write_input("select " + text + "\n"));
    ASSERT_TRUE(scene_->wait_for_text("SELECTED", 10s)) << scene_->log();
    // Whether a server passes these on is its own choice: give it a few seconds for both.
    relay_->wait_for_server(
        [](const std::string& bytes) {
            const test_support::ServerStream stream = test_support::parse_server_stream(bytes);
            return stream.bells > 0 && !stream.cut_texts.empty();
        },
        5s);
    const test_support::ServerStream sent = test_support::parse_server_stream(relay_->from_server());
    const bool bell_sent = sent.bells > 0, cut_text_sent = !sent.cut_texts.empty();

    // Whatever came, the client is still in step: the next change is drawn.
    ASSERT_NO_FATAL_FAILURE(repaint("#0000ff"));
    EXPECT_TRUE(session_->wait_until(
        [](const pc::Machine& machine) {
            return servers::close_to(server_pixel(machine, changing_x + 5, changing_y + 5), {0, 0, 255}, colour_tolerance);
        },
        15s));
    const test_support::ServerStream stream = test_support::parse_server_stream(relay_->from_server());
    unsigned beeps = 0;
    session_->inspect([&](const pc::Machine& machine) { beeps = machine.beeps(); });
    EXPECT_EQ(beeps, stream.bells);
    if (cut_text_sent) {
        EXPECT_EQ(stream.cut_texts.back(), text);
    }
    servers::observe(server_name(), std::string("bell ") + (bell_sent ? "sent as Bell" : "not sent") + ", selection " +
                                        (cut_text_sent ? "sent as ServerCutText" : "not sent"));
}

TEST_P(XDisplayServer, KeysReachTheFocusedXClient) {
    ASSERT_NO_FATAL_FAILURE(show_scene());
    // Each key as the BIOS gives it, and the keysym the X client must get for it.
    using test_support::KeyToKeysym;
    const std::vector<KeyToKeysym> keys =
        test_support::keys_for_x_client({{pc::KeyCode::of_character('$'), 0x24}},
                                        {{pc::KeyCode::of_character(0x82), 0xe9}});  // code page 437 e acute
    for (const KeyToKeysym& key : keys) session_->press(key.code);
    ASSERT_TRUE(scene_->wait_for_text("KEY down=0 keysym=0x63", 15s)) << scene_->log();
    EXPECT_EQ(test_support::pressed_keysyms(scene_->log(), true), test_support::expected_presses(keys)) << scene_->log();
    const std::string log = scene_->log();
    EXPECT_NE(log.find("KEY down=1 keysym=0x78 state=0x8"), std::string::npos) << "x without Alt (Mod1)";
    EXPECT_NE(log.find("KEY down=1 keysym=0x63 state=0x4"), std::string::npos) << "c without Control";
}

TEST_P(XDisplayServer, PointerMovesAndButtonsReachTheXDisplay) {
    if (!test_support::on_search_path("xdotool")) SKIP_OR_FAIL_WITHOUT("xdotool is not installed (Debian package xdotool)");
    ASSERT_NO_FATAL_FAILURE(show_scene());
    // The mouse range is twice the screen's width; the client halves it to a screen pixel and
    // sends the server pixel drawn there, (c, r) at the start position: the middle of the screen
    // is server pixel (160, 100).
    session_->point(0.5, 0.5, 0);
    std::optional<std::pair<int, int>> location;
    for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
        location = server_->pointer_location();
        if (location == std::pair<int, int>{160, 100}) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(location.has_value()) << "xdotool getmouselocation failed";
    EXPECT_EQ(*location, (std::pair<int, int>{160, 100}));

    struct Click {
        double x, y;
        std::uint8_t buttons;  // as the mouse driver reports them: bit 0 left, bit 1 right
        const char* press;
        const char* release;
    };
    const std::vector<Click> clicks = {
        {0.25, 0.75, 1, "BUTTON down=1 button=1 x=80 y=150", "BUTTON down=0 button=1 x=80 y=150"},
        {0.75, 0.25, 2, "BUTTON down=1 button=3 x=240 y=50", "BUTTON down=0 button=3 x=240 y=50"},
    };
    for (const Click& click : clicks) {
        session_->point(click.x, click.y, click.buttons);
        EXPECT_TRUE(scene_->wait_for_text(click.press, 15s)) << scene_->log();
        session_->point(click.x, click.y, 0);
        EXPECT_TRUE(scene_->wait_for_text(click.release, 15s)) << scene_->log();
    }
}

TEST_P(XDisplayServer, AltF10EndsTheSessionAndTheServerSeesTheClose) {
    ASSERT_NO_FATAL_FAILURE(show_scene());
    const size_t mark = server_->log_size();
    session_->press(pc::KeyCode::extended(servers::scan_alt_f10));
    EXPECT_EQ(session_->wait_for_end(), exit_normal) << session_->failure();
    EXPECT_EQ(session_->text_rows(), farewell_rows);
    EXPECT_TRUE(relay_->wait_for_client_end(10s));
    EXPECT_TRUE(server_->wait_for_client_gone(10s, mark)) << server_->log();
    servers::save_fuzz_seeds(*relay_, GetParam().kind == XVncServer::Kind::x11vnc ? "x11vnc.bin" : "xvnc.bin");
}

TEST_P(XDisplayServer, AServerThatEndsEndsTheSessionWithTheFarewell) {
    ASSERT_NO_FATAL_FAILURE(show_scene());
    server_->stop();
    EXPECT_EQ(session_->wait_for_end(), exit_normal) << session_->failure();
    EXPECT_EQ(session_->text_rows().at(0), farewell_rows.front());
}

TEST_P(XDisplayServer, TheBuiltProgramRunsASessionHeadless) { check_built_program({}); }

INSTANTIATE_TEST_SUITE_P(Servers, XDisplayServer,
                         ::testing::Values(Setup{XVncServer::Kind::x11vnc, 24}, Setup{XVncServer::Kind::xvnc, 24}), setup_name);

// A server that asks for a password: x11vnc with -rfbauth, Xvnc with VncAuth and -PasswordFile,
// each file written by the server's own tool for a 12-character password (Xvnc's with a view-only
// password after it, 16 bytes). Passwords typed at the prompt are let in or refused as the server
// checks them; the file answers without a prompt, in this process and in the built program.
class XDisplayServerWithPassword : public XDisplayServer {
protected:
    XVncServer::Options server_options() const override {
        XVncServer::Options options = XDisplayServer::server_options();
        options.security = XVncServer::Options::Security::password;
        options.password = servers::long_password;
        if (GetParam().kind == XVncServer::Kind::xvnc) options.view_only_password = "look-only";
        return options;
    }

    std::string seed_name(const char* what) const {
        return std::string(GetParam().kind == XVncServer::Kind::x11vnc ? "x11vnc" : "xvnc") + "-" + what + ".bin";
    }
};

TEST_P(XDisplayServerWithPassword, TypedPasswordsAreLetInOrRefusedAsTheServerChecksThem) {
    std::string seen;
    for (const servers::PasswordTry& attempt : servers::long_password_tries()) {
        SCOPED_TRACE(attempt.name);
        session_.reset();
        relay_ = std::make_unique<RecordingRelay>(server_->port());
        const size_t mark = server_->log_size();
        session_ = std::make_unique<LiveSession>();
        session_->type(servers::connect_keys(relay_->port()));
        // Keys typed before the prompt would go to the security wait, which swallows them.
        ASSERT_TRUE(session_->wait_for_text("Password:")) << rows_text() << "\nserver log:\n" << server_->log();
        session_->type(attempt.typed + "\r");
        if (attempt.accepted) {
            ASSERT_TRUE(session_->wait_for_text("Choose a video mode")) << rows_text() << "\nserver log:\n" << server_->log();
            EXPECT_EQ(servers::password_rows_mismatch(session_->text_rows(), attempt.typed.size(), "Password accepted."), "");
            session_->type("1");
            EXPECT_TRUE(session_->wait_until(scene_shown, 20s)) << describe_scene(*session_);
            if (attempt.typed == servers::long_password) servers::save_startup_fuzz_seed(*relay_, seed_name("password"));
        } else {
            EXPECT_EQ(session_->wait_for_end(), exit_failure) << session_->failure();
            EXPECT_EQ(servers::password_rows_mismatch(session_->text_rows(), attempt.typed.size(), "Authentication failed."), "");
            EXPECT_TRUE(relay_->wait_for_client_end(10s));
            EXPECT_TRUE(server_->wait_for_client_gone(10s, mark)) << server_->log();
            servers::save_startup_fuzz_seed(*relay_, seed_name("password-refused"));
        }
        const test_support::ServerStream stream = test_support::parse_server_stream(relay_->from_server());
        EXPECT_EQ(stream.security_type, 2u);
        EXPECT_EQ(stream.security_result, attempt.accepted ? 0u : 1u);
        seen += std::string(seen.empty() ? "" : "; ") + attempt.name + " " + (attempt.accepted ? "let in" : "refused");
    }
    servers::observe(server_name(), std::string("password of 12 characters: ") + seen);
}

TEST_P(XDisplayServerWithPassword, ThePasswordFileOfTheServersOwnToolAnswersWithoutAPrompt) {
    client::options command_line;
    command_line.password_file = server_->password_file();
    session_ = std::make_unique<LiveSession>(command_line);
    session_->type(servers::connect_keys(relay_->port()));
    ASSERT_TRUE(session_->wait_for_text("Choose a video mode")) << rows_text() << "\nserver log:\n" << server_->log();
    EXPECT_EQ(servers::password_rows_mismatch(session_->text_rows(), std::nullopt, "Password accepted."), "");
    session_->type("1");
    EXPECT_TRUE(session_->wait_until(scene_shown, 20s)) << describe_scene(*session_);
    std::error_code ignored;
    servers::observe(server_name(), "its password file (" + std::to_string(std::filesystem::file_size(server_->password_file(), ignored)) +
                                        " bytes) lets the viewer in");
}

TEST_P(XDisplayServerWithPassword, TheBuiltProgramAnswersFromThePasswordFile) {
    // No prompt to answer: the dialogue's two lines, then the mode key once the response and
    // ClientInit have gone.
    ASSERT_NO_FATAL_FAILURE(check_built_program({"--passwd", server_->password_file()},
                                                servers::opening_bytes_through_set_encodings + servers::vnc_auth_response_bytes));
    EXPECT_EQ(test_support::parse_server_stream(relay_->from_server()).security_result, 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, XDisplayServerWithPassword,
                         ::testing::Values(Setup{XVncServer::Kind::x11vnc, 24}, Setup{XVncServer::Kind::xvnc, 24}), setup_name);

// Xvnc with TLS types only has nothing for an RFB 3.3 client and says so in a failure notice; spoken
// to again in the 3.8 it announced, it offers only types this viewer does not speak.
class XvncWithTlsOnly : public XDisplayServer {
protected:
    XVncServer::Options server_options() const override {
        XVncServer::Options options = XDisplayServer::server_options();
        options.security = XVncServer::Options::Security::tls_only;
        return options;
    }
};

TEST_P(XvncWithTlsOnly, ItsFailureNoticeIsShownThenThe38RetryNamesWhatItOffers) {
    session_ = std::make_unique<LiveSession>();
    session_->type(servers::connect_keys(relay_->port()));
    EXPECT_EQ(session_->wait_for_end(), exit_failure) << session_->failure();
    const test_support::ServerStream stream = test_support::parse_server_stream(relay_->from_server());
    ASSERT_EQ(stream.security_type, 0u);
    const std::string reason = relay_->from_server().substr(12 + 4 + 4);
    const std::string reason_length = std::to_string(reason.size());
    const std::vector<std::string> rows = session_->text_rows();
    ASSERT_GE(rows.size(), 7u) << rows_text();
    EXPECT_EQ(rows[rows.size() - 7], "Connection failed notice from server!") << rows_text();
    EXPECT_EQ(rows[rows.size() - 6], " " + reason_length) << rows_text();
    EXPECT_EQ(rows[rows.size() - 5], "Reason: " + reason) << rows_text();
    EXPECT_EQ(rows[rows.size() - 4], "Server refused RFB 3.3; trying RFB 3.8.") << rows_text();
    EXPECT_EQ(rows[rows.size() - 3], "Server RFB version: 003.008") << rows_text();
    EXPECT_EQ(rows[rows.size() - 2], "Sending client RFB version: 003.008") << rows_text();
    EXPECT_TRUE(rows.back().starts_with("Server offers no security type Tavrel supports: ")) << rows_text();
    EXPECT_EQ(relay_->connection_count(), 2u);
    EXPECT_EQ(relay_->from_client(1), "RFB 003.008\n") << "no choice sent from a list without None or VNC";
    EXPECT_TRUE(relay_->wait_for_client_end(10s));
    servers::observe(server_name(), "TLS only: the failure notice says \"" + reason + "\"; over 3.8: " + rows.back());
}

INSTANTIATE_TEST_SUITE_P(Servers, XvncWithTlsOnly, ::testing::Values(Setup{XVncServer::Kind::xvnc, 24}), setup_name);

// Displays of other depths change what a server does for an 8-bit client: x11vnc on a colour-mapped
// (PseudoColor) display sends the display's own colour map, Xvnc at depth 16 converts 16-bit
// pixels. The picture cases again.
class XDisplayServerAtOtherDepths : public XDisplayServer {};

TEST_P(XDisplayServerAtOtherDepths, StartUpReportsTheServersSizeDepthAndName) { check_report(); }
TEST_P(XDisplayServerAtOtherDepths, ColourMapIsLoadedAndTheFirstPictureShowsTheScene) { check_colour_map_and_scene(); }
TEST_P(XDisplayServerAtOtherDepths, EveryModeDrawsWhatTheServerSent) { check_every_mode(); }
TEST_P(XDisplayServerAtOtherDepths, UpdatesFollowTheRemoteScreen) { check_updates(); }

INSTANTIATE_TEST_SUITE_P(Servers, XDisplayServerAtOtherDepths,
                         ::testing::Values(Setup{XVncServer::Kind::x11vnc, 8}, Setup{XVncServer::Kind::xvnc, 16}), setup_name);

}  // namespace
