// The encodings against the VNC servers people run on X: x11vnc serving a private Xvfb, and
// TigerVNC's Xvnc. Each case shows a known screen (x_test_client: coloured marks, lines of text in
// several colours, photo-like blocks of gradients and noise, some of them at the desktop's right
// and bottom edges where tiles are cut short) and takes the built program's snapshot of it through
// a recording relay: in every encoding the picture must be the one Raw gives, pixel for pixel, and
// the stream must show that the server did use the encoding. A scrolled area must come as CopyRect
// and leave the screen as the server has it; xrandr on Xvnc must resize the desktop under a
// running session. With TAVREL_SAVE_SEEDS set, the sessions are kept as fuzzing seeds, one per
// encoding and server (servers_session.h).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "client/options.h"
#include "client/session.h"
#include "common/end_of_run.h"
#include "rfb/protocol.h"
#include "servers_session.h"
#include "support/child_process.h"
#include "support/farewell_text.h"
#include "support/live_session.h"
#include "support/png_picture.h"
#include "support/program_process.h"
#include "support/recording_relay.h"
#include "support/rfb_messages.h"
#include "support/server_stream.h"
#include "support/x_vnc_servers.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::LiveSession;
using test_support::PngPicture;
using test_support::RecordingRelay;
using test_support::Rgb8;
using test_support::XVncServer;

constexpr int desktop_width = 640, desktop_height = 480;

// The screen: marks inside the part mode 13h shows (server columns 0 to 319, rows 0 to 199), a
// photo-like block beside them and another in the bottom-right corner, a black mark in the
// top-right corner, and 26 lines of text in four colours from row 128 to the bottom edge.
constexpr int text_top = 128, line_height = 13, text_lines = 26;

struct Mark {
    int x, y;  // its centre, a server pixel
    Rgb8 rgb;
};
const std::vector<Mark> marks = {{50, 40, {255, 0, 0}}, {130, 40, {0, 255, 0}}, {210, 40, {0, 0, 255}}};

std::vector<std::string> scene_command(int width, int height) {
    std::vector<std::string> command = {test_support::x_test_client_path(), "--background", "#ffffff",
                                        "--fill", "20,20,60,40,#ff0000", "--fill", "100,20,60,40,#00ff00",
                                        "--fill", "180,20,60,40,#0000ff",
                                        "--fill", std::to_string(width - 40) + ",0,40,40,#000000",
                                        "--picture", "250,10,70,110",
                                        "--picture", std::to_string(width - 80) + "," + std::to_string(height - 80) + ",80,80"};
    const char* const colours[] = {"#000000", "#0000c0", "#c00000", "#008000"};
    for (int line = 0; line < text_lines; ++line) {
        std::ostringstream text;
        text << 2 + line % 5 << ',' << text_top + 10 + line * line_height << ',' << colours[line % 4] << ','
             << (line < 10 ? "0" : "") << line << " The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJKLMNOP";
        command.push_back("--text");
        command.push_back(text.str());
    }
    return command;
}

struct Encoding {
    const char* option;  // as --encodings takes it
    std::int32_t number;
};

std::string kind_name(XVncServer::Kind kind) { return kind == XVncServer::Kind::x11vnc ? "x11vnc" : "xvnc"; }

// How many pixels two pictures of the same size differ in, and where the first few are.
std::string picture_difference(const PngPicture& got, const PngPicture& want) {
    if (got.width != want.width || got.height != want.height) {
        return "a picture of " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    }
    size_t differing = 0;
    std::ostringstream first;
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            if (got.at(x, y) == want.at(x, y)) continue;
            if (++differing <= 5) {
                first << "\n  (" << x << ", " << y << ") is " << test_support::hex_colour(got.at(x, y)) << ", Raw gives "
                      << test_support::hex_colour(want.at(x, y));
            }
        }
    }
    if (differing == 0) return {};
    return std::to_string(differing) + " pixels differ:" + first.str();
}

Rgb8 rgb_of(std::uint32_t colour) {
    return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)};
}

// The mode 13h picture shows the screen as the servers have it once it is painted: each mark in
// its colour (server pixel (x, y) at picture column x, row y) and the photo-like block in many
// colours.
bool shows_the_screen(const PngPicture& picture) {
    if (picture.width != 320 || picture.height != 200) return false;
    for (const Mark& mark : marks) {
        if (!servers::close_to(rgb_of(picture.at(mark.x, mark.y)), mark.rgb, 8)) return false;
    }
    std::set<std::uint32_t> colours;
    for (int y = 11; y < 119; ++y) {
        for (int x = 251; x < 319; ++x) colours.insert(picture.at(x, y));
    }
    return colours.size() > 32;
}

class XServerEncodings : public ::testing::TestWithParam<XVncServer::Kind> {
protected:
    void SetUp() override {
        if (test_support::x_test_client_path().empty()) SKIP_OR_FAIL_WITHOUT("x_test_client was not built (no Xlib)");
        start(desktop_width, desktop_height);
        directory_ = std::filesystem::temp_directory_path() /
                     ("tavrel_encodings_e2e_" + std::to_string(::getpid()) + "_" + kind_name(kind()));
        std::filesystem::create_directories(directory_);
    }

    void TearDown() override {
        session_.reset();
        scene_.reset();
        server_.reset();
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }

    virtual XVncServer::Kind kind() const { return GetParam(); }

    void start(int width, int height) {
        std::string why;
        XVncServer::Options options;
        options.width = width;
        options.height = height;
        options.desktop_name = "tavrel encodings desk";
        server_ = XVncServer::start(kind(), why, options);
        if (!server_) SKIP_OR_FAIL_WITHOUT(why);
        scene_ = std::make_unique<ChildProcess>(scene_command(width, height), server_->x_environment());
        ASSERT_TRUE(scene_->wait_for_text("READY")) << "x_test_client: " << scene_->log();
    }

    std::string server_name() const { return server_->program(); }

    // The built program's snapshot in display mode `mode` with `--encodings encodings`, through
    // `relay`; none (with the test failed) when the run did not end with its picture.
    std::optional<PngPicture> snapshot(char mode, const std::string& encodings, const RecordingRelay& relay) {
        const std::string path = (directory_ / ("screen-" + std::string(1, mode) + "-" + encodings + ".png")).string();
        std::filesystem::remove(path);
        test_support::ProgramProcess tavrel({TAVREL_BINARY, "--headless", "--mode", std::string(1, mode), "--snapshot",
                                             path, "--encodings", encodings, "127.0.0.1::" + std::to_string(relay.port())});
        EXPECT_TRUE(tavrel.started()) << tavrel.error();
        tavrel.close_input();
        const std::optional<int> status = tavrel.wait_for_exit(30s);
        EXPECT_EQ(status, 0) << encodings << " in mode " << mode << ":\n" << tavrel.output() << tavrel.errors();
        EXPECT_EQ(tavrel.errors(), "");
        if (status != 0) return std::nullopt;
        std::string error;
        std::optional<PngPicture> picture = test_support::read_png(path, error);
        EXPECT_TRUE(picture) << error;
        return picture;
    }

    // The Raw snapshot of mode 13h once the servers show the whole screen and it no longer
    // changes: x11vnc finds changes by polling the display, so its first pictures may lag behind.
    std::optional<PngPicture> settled_raw_snapshot() {
        std::optional<PngPicture> last;
        for (int attempt = 0; attempt < 20; ++attempt) {
            RecordingRelay relay(server_->port());
            std::optional<PngPicture> picture = snapshot('1', "raw", relay);
            if (!picture) return std::nullopt;
            if (last && shows_the_screen(*picture) && picture_difference(*picture, *last).empty()) return picture;
            last = std::move(picture);
            std::this_thread::sleep_for(300ms);
        }
        ADD_FAILURE() << "the Raw picture never settled on the known screen";
        return std::nullopt;
    }

    std::unique_ptr<XVncServer> server_;
    std::unique_ptr<ChildProcess> scene_;
    std::unique_ptr<LiveSession> session_;
    std::filesystem::path directory_;
};

// RRE, Hextile and ZRLE each alone (Raw comes last in every list), in mode 13h where every pixel
// shows its own value: the picture is Raw's, and the server did send that encoding. Their sessions
// are the fuzzing seeds <server>-<encoding>.bin.
TEST_P(XServerEncodings, EachEncodingAloneGivesThePictureRawGives) {
    const std::optional<PngPicture> raw = settled_raw_snapshot();
    ASSERT_TRUE(raw);
    const Encoding encodings[] = {{"rre", rfb::encoding_rre}, {"hextile", rfb::encoding_hextile}, {"zrle", rfb::encoding_zrle}};
    std::string seen;
    for (const Encoding& encoding : encodings) {
        SCOPED_TRACE(encoding.option);
        RecordingRelay relay(server_->port());
        const std::optional<PngPicture> picture = snapshot('1', encoding.option, relay);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture_difference(*picture, *raw), "");
        const test_support::ServerStream stream = test_support::parse_server_stream(relay.from_server());
        ASSERT_FALSE(stream.updates.empty());
        EXPECT_GT(stream.rectangles_in(encoding.number), 0u) << "the server sent no rectangle in " << encoding.option;
        EXPECT_FALSE(stream.stray_encoding);
        seen += std::string(seen.empty() ? "" : "; ") + encoding.option + ": " +
                std::to_string(stream.rectangles_in(encoding.number)) + " of " +
                std::to_string(stream.updates.front().rectangles) + " rectangles, " +
                std::to_string(relay.from_server().size() - stream.opening_size) + " bytes";
        servers::save_fuzz_seeds(relay, kind_name(kind()) + "-" + encoding.option + ".bin");
    }
    servers::observe(server_name(), "the first picture of mode 13h, " + seen);
}

// `fast` (ZRLE, CopyRect, Hextile, DesktopSize, Raw) in each display mode gives Raw's picture.
TEST_P(XServerEncodings, FastGivesThePictureRawGivesInEveryMode) {
    ASSERT_TRUE(settled_raw_snapshot());
    std::string seen;
    for (const char mode : {'1', '2', '3'}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        RecordingRelay raw_relay(server_->port()), fast_relay(server_->port());
        const std::optional<PngPicture> raw = snapshot(mode, "raw", raw_relay);
        const std::optional<PngPicture> fast = snapshot(mode, "fast", fast_relay);
        ASSERT_TRUE(raw && fast);
        EXPECT_EQ(picture_difference(*fast, *raw), "");
        const test_support::ServerStream stream = test_support::parse_server_stream(fast_relay.from_server());
        EXPECT_GT(stream.rectangles_in(rfb::encoding_zrle), 0u);
        seen += std::string(seen.empty() ? "" : "; ") + "mode " + mode + " " +
                std::to_string(fast_relay.from_server().size()) + " bytes against Raw's " +
                std::to_string(raw_relay.from_server().size());
    }
    servers::observe(server_name(), "fast: " + seen);
}

// The X client scrolls the text up a line with XCopyArea when a key comes (as a terminal does;
// x11vnc looks for such copies only after input): the server sends CopyRect, and once the updates
// are drawn the screen holds what a Raw picture taken afterwards holds. The session is the seed
// <server>-copyrect.bin.
TEST_P(XServerEncodings, AScrolledAreaComesAsCopyRectAndTheScreenEndsAsTheServersPicture) {
    ASSERT_TRUE(settled_raw_snapshot());
    RecordingRelay relay(server_->port());
    client::options command_line;
    command_line.encodings = {rfb::encoding_copy_rect, rfb::encoding_raw};
    session_ = std::make_unique<LiveSession>(command_line);
    session_->type(servers::connect_keys(relay.port()));
    ASSERT_TRUE(session_->wait_for_text("Choose a video mode"));
    session_->type("1");
    std::string mismatch;
    size_t compared = 0;
    ASSERT_TRUE(servers::wait_for_screen_to_match(*session_, relay, 20s, mismatch, compared)) << mismatch;

    const std::string copy = "0," + std::to_string(text_top + line_height) + "," + std::to_string(desktop_width) + "," +
                             std::to_string(desktop_height - text_top - line_height) + ",0," + std::to_string(text_top);
    ASSERT_TRUE(scene_->write_input("copy-on-key " + copy + "\n"));
    ASSERT_TRUE(scene_->wait_for_text("ARMED", 10s)) << scene_->log();
    const size_t mark = scene_->log_size();
    session_->type("a");
    ASSERT_TRUE(scene_->wait_for_text("COPIED", 10s, mark)) << scene_->log();
    ASSERT_TRUE(relay.wait_for_server(
        [](const std::string& bytes) { return test_support::parse_server_stream(bytes).rectangles_in(rfb::encoding_copy_rect) > 0; },
        15s))
        << "no CopyRect from " << server_name();
    EXPECT_TRUE(servers::wait_for_screen_to_match(*session_, relay, 20s, mismatch, compared)) << mismatch;

    // A picture of the server's framebuffer as it is now, and the screen: the same palette indices.
    test_support::PaintedFramebuffer now;
    std::string difference = "no picture";
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        RecordingRelay raw_relay(server_->port());
        ASSERT_TRUE(snapshot('1', "raw", raw_relay));
        test_support::parse_server_stream(raw_relay.from_server(), &now);
        session_->inspect([&](const pc::Machine& machine) { difference = servers::screen_mismatch(machine, now, &compared); });
        if (difference.empty()) break;
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(difference, "");

    const test_support::ServerStream stream = test_support::parse_server_stream(relay.from_server());
    std::string copies;
    for (const test_support::ServerUpdate& update : stream.updates) {
        for (const test_support::ServerRectangle& r : update.headers) {
            if (r.encoding != rfb::encoding_copy_rect) continue;
            copies += " " + std::to_string(r.width) + "x" + std::to_string(r.height) + " from (" + std::to_string(r.source_x) +
                      ", " + std::to_string(r.source_y) + ") to (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ")";
        }
    }
    servers::observe(server_name(), "a scroll of " + copy + " came as CopyRect:" + copies + "; " + std::to_string(compared) +
                                        " places on screen as the Raw picture after it");
    session_->press(pc::KeyCode::extended(servers::scan_alt_f10));
    EXPECT_EQ(session_->wait_for_end(), exit_normal) << session_->failure();
    EXPECT_TRUE(relay.wait_for_client_end(10s));
    servers::save_fuzz_seeds(relay, kind_name(kind()) + "-copyrect.bin");
}

std::string server_param_name(const ::testing::TestParamInfo<XVncServer::Kind>& param) {
    return param.param == XVncServer::Kind::x11vnc ? "x11vnc" : "Xvnc";
}

INSTANTIATE_TEST_SUITE_P(Servers, XServerEncodings, ::testing::Values(XVncServer::Kind::x11vnc, XVncServer::Kind::xvnc),
                         server_param_name);

// xrandr on Xvnc resizes the desktop under a running session with `fast`: the session goes on, the
// overview's requests cover the new desktop, and it ends with the farewell alone. The session is
// the seed xvnc-desktop-size.bin.
class XvncResize : public XServerEncodings {
protected:
    void SetUp() override {
        if (test_support::x_test_client_path().empty()) SKIP_OR_FAIL_WITHOUT("x_test_client was not built (no Xlib)");
        if (!test_support::on_search_path("xrandr")) SKIP_OR_FAIL_WITHOUT("xrandr is not installed (Debian package x11-xserver-utils)");
        start(1024, 768);
    }
    XVncServer::Kind kind() const override { return XVncServer::Kind::xvnc; }
};

// The non-incremental requests the client sent that cover the whole of a width x height desktop.
size_t whole_desktop_requests(const std::string& sent, int width, int height) {
    size_t count = 0;
    for (const test_support::ClientUpdateRequest& request : test_support::update_requests(test_support::split_client_messages(sent))) {
        if (!request.incremental && request.x == 0 && request.y == 0 && request.width == width && request.height == height) ++count;
    }
    return count;
}

TEST_F(XvncResize, XrandrResizesTheDesktopAndTheOverviewFollows) {
    RecordingRelay relay(server_->port());
    const std::string_view arguments[] = {"--encodings", "fast"};
    const client::parse_result parsed = client::parse_options(arguments);
    ASSERT_TRUE(std::holds_alternative<client::options>(parsed));
    session_ = std::make_unique<LiveSession>(std::get<client::options>(parsed));
    session_->type(servers::connect_keys(relay.port()));
    ASSERT_TRUE(session_->wait_for_text("Choose a video mode"));
    session_->type("2");
    ASSERT_TRUE(relay.wait_for_server([](const std::string& bytes) { return servers::updates_in(bytes) > 0; }, 20s));
    session_->press(pc::KeyCode::extended(66));  // F8, then s: the overview of the whole desktop
    session_->type("s");

    struct Size {
        int width, height;
    };
    std::string seen;
    for (const Size size : {Size{1024, 768}, Size{800, 600}, Size{1024, 768}}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        const size_t requests_before = whole_desktop_requests(relay.from_client(), size.width, size.height);
        if (!seen.empty()) {
            ASSERT_EQ(test_support::run_command({"xrandr", "-s", name}, server_->x_environment(), 10s), 0);
            ASSERT_TRUE(relay.wait_for_server(
                [&size](const std::string& bytes) {
                    for (const test_support::ServerUpdate& update : test_support::parse_server_stream(bytes).updates) {
                        for (const test_support::ServerRectangle& r : update.headers) {
                            if (r.encoding == rfb::encoding_desktop_size && r.width == size.width && r.height == size.height) return true;
                        }
                    }
                    return false;
                },
                15s))
                << "no DesktopSize of " << name;
        }
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (whole_desktop_requests(relay.from_client(), size.width, size.height) <= requests_before &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_GT(whole_desktop_requests(relay.from_client(), size.width, size.height), requests_before)
            << "no request for the whole " << name << " desktop";
        std::pair<int, int> desktop;
        ASSERT_TRUE(session_->inspect([&](const pc::Machine&) {
            if (const client::session* live = session_->current_session()) {
                desktop = {live->desktop_width, live->desktop_height};
            }
        }));
        EXPECT_EQ(desktop, std::make_pair(size.width, size.height));
        seen += (seen.empty() ? "" : ", then ") + name;
    }

    // Still in step: a change on the display comes, and Alt+F10 ends with the farewell alone.
    const size_t updates_before = servers::updates_in(relay.from_server());
    ASSERT_TRUE(scene_->write_input("fill 0,0,1024,768,#00ff00\n"));
    ASSERT_TRUE(scene_->wait_for_text("FILLED", 10s));
    EXPECT_TRUE(relay.wait_for_server(
        [updates_before](const std::string& bytes) { return servers::updates_in(bytes) > updates_before; }, 15s));
    session_->press(pc::KeyCode::extended(servers::scan_alt_f10));
    EXPECT_EQ(session_->wait_for_end(), exit_normal) << session_->failure();
    EXPECT_EQ(session_->text_rows(), test_support::farewell_rows);
    const test_support::ServerStream stream = test_support::parse_server_stream(relay.from_server());
    servers::observe("Xvnc", "xrandr " + seen + ": " + std::to_string(stream.rectangles_in(rfb::encoding_desktop_size)) +
                                 " DesktopSize rectangles in " + std::to_string(stream.updates.size()) + " updates");
    EXPECT_TRUE(relay.wait_for_client_end(10s));
    servers::save_fuzz_seeds(relay, "xvnc-desktop-size.bin");
}

}  // namespace
