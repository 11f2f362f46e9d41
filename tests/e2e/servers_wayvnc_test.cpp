// The client against wayvnc, the VNC server of wlroots compositors, on a headless sway of its own
// (tests/support/wayvnc_server.h). wayvnc speaks RFB 3.8 only and has no colour maps: it refuses
// a 3.3 client with a failure notice and drops a client that asks for colour-mapped pixels, so the
// client reaches a picture only through both of its retries (or, with --true-colour, the first).
// The scene: sway's solid background and on it an X client on Xwayland (x_test_client: a yellow
// window with coloured rectangles, and a record of the keys and buttons it gets). What the client
// shows is compared with the compositor's own screenshot (grim), through the client's placement.
// The whole program runs in this process (the screen is read straight from the machine), behind a
// recording relay, or as the built binary.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rfb/true_colour.h"
#include "servers_session.h"
#include "support/child_process.h"
#include "support/farewell_text.h"
#include "support/live_session.h"
#include "support/ppm_picture.h"
#include "support/recording_relay.h"
#include "support/rfb_messages.h"
#include "support/server_stream.h"
#include "support/wayvnc_server.h"
#include "support/x_client_keys.h"
#include "support/x_vnc_servers.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::LiveSession;
using test_support::RecordingRelay;
using test_support::Rgb8;
using test_support::RgbPicture;
using test_support::WayvncServer;

// Larger than the 640x480 mode's view, so that every mode shows only a part of the desktop. (A
// request that reaches past the output's edges makes wayvnc 0.5 (neatvnc 0.5.4) read past its
// framebuffer and crash.)
constexpr int desktop_width = 800, desktop_height = 600;
const char* const background = "#336699";
constexpr Rgb8 background_rgb{0x33, 0x66, 0x99};

// A rectangle in the server's coordinates.
struct Box {
    int x, y, width, height;
};

// The X client's window: its top-left part is in every mode's view (the text mode shows server
// columns 0 to 79 and rows 0 to 49), its right and bottom edges only in 640x480's.
constexpr Box window{48, 36, 400, 300};
const char* const window_colour = "#ffff00";
constexpr Rgb8 window_rgb{255, 255, 0};
struct Fill {
    Box box;  // on the screen; x_test_client takes it relative to its window
    const char* colour;
    Rgb8 rgb;
};
const std::vector<Fill> fills = {
    {{68, 44, 60, 30}, "#ff0000", {255, 0, 0}},     // red: its top in the text mode's view too
    {{168, 96, 40, 40}, "#ffffff", {255, 255, 255}},  // white: in 320x200 and 640x480
    {{348, 286, 80, 40}, "#00ff00", {0, 255, 0}},   // green: in 640x480 only
};

// The display modes: the menu key, a name for messages, and the video mode the screen is in.
struct Mode {
    const char* key;
    const char* name;
    pc::VideoMode video_mode;
};
const std::vector<Mode> modes = {
    {"1", "320x200x256", pc::VideoMode::mode13},
    {"2", "640x480x16", pc::VideoMode::mode12},
    {"3", "80x50 text", pc::VideoMode::text},
};

// The BGR233 pixels a server may make of a colour: each component cut down to its top bits (what
// wayvnc does) or rounded to the nearest step.
std::vector<std::uint8_t> bgr233_candidates(Rgb8 colour) {
    const auto ways = [](unsigned value, unsigned bits) {
        const unsigned steps = (1u << bits) - 1;
        return std::pair<unsigned, unsigned>{value >> (8 - bits), (value * steps + 127) / 255};
    };
    const auto [r1, r2] = ways(colour.r, 3);
    const auto [g1, g2] = ways(colour.g, 3);
    const auto [b1, b2] = ways(colour.b, 2);
    std::vector<std::uint8_t> pixels;
    for (const unsigned r : {r1, r2}) {
        for (const unsigned g : {g1, g2}) {
            for (const unsigned b : {b1, b2}) {
                const auto pixel = static_cast<std::uint8_t>(r | g << 3 | b << 6);
                if (std::find(pixels.begin(), pixels.end(), pixel) == pixels.end()) pixels.push_back(pixel);
            }
        }
    }
    return pixels;
}

// The 16-colour and text modes show the nearest standard colour of the BGR233 pixel.
std::uint8_t standard_colour_of(std::uint8_t pixel) {
    return rfb::nearest_standard_colour(rfb::bgr233_colour(pixel));
}

// The first place where the screen does not show the screenshot's colour there, or empty: every
// server pixel the mode shows (at column X, row Y for the server pixel (X, Y)), all of them asked
// for (the screen's size from (0, 0), inside the desktop). Mode 13h holds the BGR233 pixel
// itself, the palette its colour; mode 12h and the text mode (a solid block a cell) the nearest
// standard colour. `compared` counts the places checked.
std::string mismatch_with(const pc::Machine& machine, const Mode& mode, const RgbPicture& shot, size_t& compared) {
    compared = 0;
    if (machine.vga().mode() != mode.video_mode) return "not in the mode's video mode";
    std::ostringstream out;
    const auto differs = [&](int x, int y, int shown, auto expected) {
        const std::vector<std::uint8_t> pixels = bgr233_candidates(shot.at(x, y));
        for (const std::uint8_t pixel : pixels) {
            if (shown == expected(pixel)) return false;
        }
        out << "server pixel (" << x << ", " << y << ") is " << shot.at(x, y)
            << " in grim's screenshot; the screen shows " << shown << ", want " << int{expected(pixels.front())};
        return true;
    };
    if (mode.video_mode == pc::VideoMode::text) {
        const pc::TextScreen& text = machine.text();
        for (int row = 1; row <= text.rows(); ++row) {
            for (int column = 1; column <= pc::TextScreen::columns; ++column) {
                // The text screen counts its cells from 1.
                const int x = column - 1, y = row - 1;
                if (x >= shot.width || y >= shot.height) continue;
                ++compared;
                const pc::Cell cell = text.cell(row, column);
                if (cell.character != 219) {
                    out << "cell (" << row << ", " << column << ") holds character " << int{cell.character};
                    return out.str();
                }
                if (differs(x, y, cell.attribute, standard_colour_of)) return out.str();
            }
        }
        return {};
    }
    const pc::Vga& vga = machine.vga();
    const bool vga256 = mode.video_mode == pc::VideoMode::mode13;
    if (vga256) {
        for (int pixel = 0; pixel < 256; ++pixel) {
            const dac_colour want = rfb::bgr233_dac_colour(static_cast<std::uint8_t>(pixel));
            const pc::Rgb6 has = vga.palette()[static_cast<size_t>(pixel)];
            if (has.red != want.red || has.green != want.green || has.blue != want.blue) {
                out << "palette entry " << pixel << " is not the BGR233 colour";
                return out.str();
            }
        }
    }
    for (int row = 0; row < vga.height(); ++row) {
        for (int column = 0; column < vga.width(); ++column) {
            const int x = column, y = row;
            if (x >= shot.width || y >= shot.height) continue;
            ++compared;
            const int shown = vga.pixel(column, row);
            if (vga256 ? differs(x, y, shown, [](std::uint8_t pixel) { return pixel; })
                       : differs(x, y, shown, standard_colour_of)) {
                out << " at screen (" << column << ", " << row << ")";
                return out.str();
            }
        }
    }
    return {};
}

// Whether grim's screenshot shows the scene as it was set up: the background around the window,
// the window's edges where they were put, the rectangles in it. Empty, or what is wrong.
std::string scene_problem(const RgbPicture& shot) {
    std::ostringstream out;
    if (shot.width != desktop_width || shot.height != desktop_height) {
        out << "the screenshot is " << shot.width << "x" << shot.height;
        return out.str();
    }
    struct Point {
        int x, y;
        Rgb8 want;
    };
    std::vector<Point> points = {
        {window.x, window.y, window_rgb},
        {window.x - 1, window.y, background_rgb},
        {window.x, window.y - 1, background_rgb},
        {window.x + window.width - 1, window.y + window.height - 1, window_rgb},
        {window.x + window.width, window.y + window.height - 1, background_rgb},
        {window.x + window.width - 1, window.y + window.height, background_rgb},
        {600, 20, background_rgb},
        {20, 440, background_rgb},
    };
    for (const Fill& fill : fills) {
        points.push_back({fill.box.x, fill.box.y, fill.rgb});
        points.push_back({fill.box.x + fill.box.width - 1, fill.box.y + fill.box.height - 1, fill.rgb});
        points.push_back({fill.box.x - 1, fill.box.y, window_rgb});
    }
    for (const Point& point : points) {
        if (!(shot.at(point.x, point.y) == point.want)) {
            out << "(" << point.x << ", " << point.y << ") is " << shot.at(point.x, point.y) << ", want " << point.want
                << "; ";
        }
    }
    return out.str();
}

// Whether `rows` hold each of `lines` in turn (others between them): the first one missing, or
// empty.
std::string missing_in_order(const std::vector<std::string>& rows, const std::vector<std::string>& lines) {
    auto at = rows.begin();
    for (const std::string& line : lines) {
        at = std::find(at, rows.end(), line);
        if (at == rows.end()) return line;
        ++at;
    }
    return {};
}

// What the client sends on a 3.8 connection up to its mode menu: version (12), the security type
// chosen (1), ClientInit (1), SetPixelFormat (20), SetEncodings (8).
constexpr size_t opening_bytes_38 = 12 + 1 + 1 + 20 + 8;
constexpr size_t set_pixel_format_at_38 = 12 + 1 + 1;

// The pixel format a connection's SetPixelFormat asked for, from its true-colour flag on:
// true colour, red, green and blue maxima and shifts.
struct AskedFormat {
    bool true_colour = false;
    unsigned red_max = 0, green_max = 0, blue_max = 0, red_shift = 0, green_shift = 0, blue_shift = 0;
    bool operator==(const AskedFormat&) const = default;
};
std::optional<AskedFormat> asked_format(const std::string& from_client) {
    if (from_client.size() < set_pixel_format_at_38 + 20 || from_client[set_pixel_format_at_38] != 0) {
        return std::nullopt;
    }
    const auto byte = [&](size_t offset) {
        return static_cast<unsigned>(static_cast<std::uint8_t>(from_client[set_pixel_format_at_38 + offset]));
    };
    return AskedFormat{byte(7) != 0,          byte(8) << 8 | byte(9), byte(10) << 8 | byte(11),
                       byte(12) << 8 | byte(13), byte(14),            byte(15),
                       byte(16)};
}
constexpr AskedFormat bgr233{true, 7, 7, 3, 0, 3, 6};

// Waits until `done` holds, trying every 10 ms.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    for (auto until = std::chrono::steady_clock::now() + timeout; !done();) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string join(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

class Wayvnc : public ::testing::Test {
protected:
    void SetUp() override {
        if (test_support::x_test_client_path().empty()) SKIP_OR_FAIL_WITHOUT("x_test_client was not built (no Xlib)");
        std::string why;
        server_ = WayvncServer::start(why, {desktop_width, desktop_height, background});
        if (!server_) SKIP_OR_FAIL_WITHOUT(why);
        // A managed window, which sway gives the keyboard focus, floating (it has a fixed size)
        // and moved to its place.
        const std::string geometry = std::to_string(window.width) + "x" + std::to_string(window.height) + "+" +
                                     std::to_string(window.x) + "+" + std::to_string(window.y);
        std::vector<std::string> command = {test_support::x_test_client_path(), "--managed", "--background",
                                            window_colour, "--geometry", geometry};
        for (const Fill& fill : fills) {
            command.push_back("--fill");
            command.push_back(std::to_string(fill.box.x - window.x) + "," + std::to_string(fill.box.y - window.y) +
                              "," + std::to_string(fill.box.width) + "," + std::to_string(fill.box.height) + "," +
                              fill.colour);
        }
        scene_ = server_->start_x_client(command, why);
        ASSERT_TRUE(scene_) << why;
        ASSERT_TRUE(scene_->wait_for_text("READY")) << "x_test_client: " << scene_->log() << "\n" << server_->log();
        const std::string place = "[title=\"^x_test_client$\"] floating enable, move absolute position " +
                                  std::to_string(window.x) + " " + std::to_string(window.y);
        ASSERT_TRUE(wait_for([&] { return server_->sway_command(place, why); }, 10s)) << why;
        // The window is on the compositor's output a moment after the X client has drawn it.
        std::string problem = "no screenshot";
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
            const auto shot = server_->screenshot(why);
            ASSERT_TRUE(shot) << why;
            problem = scene_problem(*shot);
            if (problem.empty()) break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(problem, "") << "grim's screenshot does not show the scene";
        relay_ = std::make_unique<RecordingRelay>(server_->port());
    }

    void TearDown() override {
        // The client first, while the server still runs, then the scene and the server.
        session_.reset();
        relay_.reset();
        scene_.reset();
        server_.reset();
    }

    // The program started in this process, taken to the mode menu of the connection that will
    // show the picture (the third, or with --true-colour the second).
    void connect(client::options options = {}) {
        session_ = std::make_unique<LiveSession>(options);
        session_->type(servers::connect_keys(relay_->port()));
        const size_t last_connection = options.true_colour ? 1 : 2;
        const bool menu = session_->wait_until(
            [&](const pc::Machine&) {
                return relay_->connection_count() == last_connection + 1 &&
                       relay_->from_client(last_connection).size() >= opening_bytes_38;
            },
            30s);
        ASSERT_TRUE(menu && session_->wait_for_text("Choose a video mode"))
            << join(session_->transcript()) << "\nserver log:\n" << server_->log();
        dialogue_ = session_->transcript();
    }

    // Waits until the screen shows what grim shows, in `mode`; grim is asked again each time round
    // (the pointer may have moved meanwhile). The last mismatch goes to `mismatch`.
    bool wait_for_compositors_picture(const Mode& mode, std::chrono::milliseconds timeout, std::string& mismatch,
                                      size_t& compared) {
        mismatch = "no screenshot";
        for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
            std::string why;
            const auto shot = server_->screenshot(why);
            if (!shot) {
                mismatch = why;
                return false;
            }
            const bool same = session_->wait_until(
                [&](const pc::Machine& machine) {
                    mismatch = mismatch_with(machine, mode, *shot, compared);
                    return mismatch.empty();
                },
                1s);
            if (same) return true;
        }
        return false;
    }

    // The program to the menu and on to the 256-colour mode, until the picture is the compositor's.
    void show_picture(client::options options = {}) {
        ASSERT_NO_FATAL_FAILURE(connect(options));
        session_->type(modes.front().key);
        std::string mismatch;
        size_t compared = 0;
        ASSERT_TRUE(wait_for_compositors_picture(modes.front(), 30s, mismatch, compared)) << mismatch;
    }

    std::unique_ptr<WayvncServer> server_;
    std::unique_ptr<ChildProcess> scene_;
    std::unique_ptr<RecordingRelay> relay_;
    std::unique_ptr<LiveSession> session_;
    std::vector<std::string> dialogue_;  // all the client printed up to the menu
};

TEST_F(Wayvnc, ARefusedOpeningIsRetriedIn38AndRefusedColourMapsInTrueColourUpToTheMenu) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(connect());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::vector<std::string>& rows = dialogue_;
    const std::string reason = "Unsupported version";
    EXPECT_EQ(missing_in_order(rows, {
                                         "Server RFB version: 003.008",
                                         "Sending client RFB version: 003.003",
                                         "Connection failed notice from server!",
                                         " 20",  // the reason's length, its line end included
                                         "Reason: " + reason,
                                         "Server refused RFB 3.3; trying RFB 3.8.",
                                         "Server RFB version: 003.008",
                                         "Sending client RFB version: 003.008",
                                         "Server requires no password authentication.",
                                         "Dimensions: 800x600",
                                         "Sending request for bit depth of 8 bpp.",
                                         "Choose a video mode to continue:",
                                         "Server refused 8-bit colour-mapped pixels; trying 8-bit true colour.",
                                         "Server RFB version: 003.008",
                                         "Sending client RFB version: 003.008",
                                         "Server requires no password authentication.",
                                         "Dimensions: 800x600",
                                         "Sending request for 8-bit true colour (BGR233).",
                                         "Choose a video mode to continue:",
                                     }),
              "")
        << join(rows);

    // On the wire: 3.3 refused in the 3.7 framing; 3.8 with None, colour-mapped pixels asked
    // for and the connection closed with nothing after ServerInit; 3.8 again in BGR233.
    ASSERT_EQ(relay_->connection_count(), 3u);
    EXPECT_EQ(relay_->from_client(0), "RFB 003.003\n");
    EXPECT_EQ(relay_->from_server(0), "RFB 003.008\n" + std::string(1, '\0') + test_support::be32(20) + reason + "\n");
    const test_support::ServerStream refused = test_support::parse_server_stream_38(relay_->from_server(1));
    EXPECT_EQ(refused.security_types, std::vector<std::uint8_t>{1});
    EXPECT_EQ(refused.security_type, 1u);
    EXPECT_GT(refused.opening_size, 0u);
    EXPECT_EQ(relay_->from_server(1).size(), refused.opening_size) << "wayvnc sent something after ServerInit";
    EXPECT_EQ(relay_->from_client(1).substr(0, 14), std::string("RFB 003.008\n\x01\x01", 14));
    const std::optional<AskedFormat> first_format = asked_format(relay_->from_client(1));
    ASSERT_TRUE(first_format.has_value());
    EXPECT_FALSE(first_format->true_colour);
    EXPECT_EQ(asked_format(relay_->from_client(2)), bgr233);
    const test_support::ServerStream stream = test_support::parse_server_stream_38(relay_->from_server(2));
    servers::observe("wayvnc", "RFB " + stream.version + ", security types offered: " +
                                   std::to_string(stream.security_types.size()) + " (None), " +
                                   std::to_string(stream.width) + "x" + std::to_string(stream.height) + ", depth " +
                                   std::to_string(stream.depth) + ", " + std::to_string(stream.bits_per_pixel) +
                                   " bits per pixel, name \"" + stream.name + "\"; menu of the third connection " +
                                   std::to_string(took.count()) + " ms after the port was typed");
}

TEST_F(Wayvnc, EveryModeShowsTheBackgroundAndTheWindowWhereTheCompositorShowsThem) {
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        session_.reset();
        relay_ = std::make_unique<RecordingRelay>(server_->port());
        ASSERT_NO_FATAL_FAILURE(connect());
        const auto chosen = std::chrono::steady_clock::now();
        session_->type(mode.key);
        std::string mismatch;
        size_t compared = 0;
        EXPECT_TRUE(wait_for_compositors_picture(mode, 30s, mismatch, compared)) << mismatch;
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - chosen);
        const test_support::ServerStream stream = test_support::parse_server_stream_38(relay_->from_server(2));
        std::string updates = std::to_string(stream.updates.size()) + " updates by then";
        if (!stream.updates.empty()) {
            updates += " (first: " + std::to_string(stream.updates.front().rectangles) + " rectangles, " +
                       std::to_string(stream.updates.front().pixels) + " pixels)";
        }
        servers::observe("wayvnc", std::string(mode.name) + ": " + std::to_string(compared) +
                                       " places as grim shows them, " + std::to_string(took.count()) +
                                       " ms after the mode key; " + updates);
    }
}

TEST_F(Wayvnc, TrueColourFromTheStartAsksForBgr233WithoutTheRetry) {
    client::options options;
    options.true_colour = true;
    ASSERT_NO_FATAL_FAILURE(show_picture(options));
    const std::vector<std::string>& rows = dialogue_;
    EXPECT_EQ(missing_in_order(rows, {"Server refused RFB 3.3; trying RFB 3.8.", "Sending client RFB version: 003.008",
                                      "Sending request for 8-bit true colour (BGR233).",
                                      "Choose a video mode to continue:"}),
              "")
        << join(rows);
    const std::string retry = "Server refused 8-bit colour-mapped pixels; trying 8-bit true colour.";
    EXPECT_EQ(std::count(rows.begin(), rows.end(), retry), 0) << join(rows);
    EXPECT_EQ(relay_->connection_count(), 2u);
    EXPECT_EQ(asked_format(relay_->from_client(1)), bgr233);
}

// wayvnc types a keysym with the first key of its keyboard map that has it, pressing Shift itself
// where the level needs it (the X client sees the keysym with Shift in its state, and no Shift
// key). Two kinds of keys cannot reach an X client that way, so they are left out here: keysyms
// the map does not have (code page 437's e acute on a US map: wayvnc drops them), and those the
// map has first on a key beyond X's 255 keycodes ("$" on KEY_DOLLAR: Xwayland drops them).
TEST_F(Wayvnc, KeysReachTheXClient) {
    ASSERT_NO_FATAL_FAILURE(show_picture());
    using test_support::KeyToKeysym;
    const std::vector<KeyToKeysym> keys =
        test_support::keys_for_x_client({{pc::KeyCode::of_character('!'), 0x21}});
    for (const KeyToKeysym& key : keys) session_->press(key.code);
    ASSERT_TRUE(scene_->wait_for_text("KEY down=0 keysym=0x63", 15s)) << scene_->log();
    EXPECT_EQ(test_support::pressed_keysyms(scene_->log(), false), test_support::expected_presses(keys)) << scene_->log();
    const std::string log = scene_->log();
    EXPECT_NE(log.find("KEY down=1 keysym=0x78 state=0x8"), std::string::npos) << "x without Alt (Mod1)";
    EXPECT_NE(log.find("KEY down=1 keysym=0x63 state=0x4"), std::string::npos) << "c without Control";
}

TEST_F(Wayvnc, PointerMovesAndButtonsReachTheXClient) {
    if (!test_support::on_search_path("xdotool")) {
        SKIP_OR_FAIL_WITHOUT("xdotool is not installed (Debian package xdotool)");
    }
    ASSERT_NO_FATAL_FAILURE(show_picture());
    // The mouse range is twice the screen's width; the client halves it to a screen pixel and
    // sends the server pixel drawn there, (c, r) at the start position: the middle of the screen
    // is server pixel (160, 100), in the window, where Xwayland knows the pointer.
    session_->point(0.5, 0.5, 0);
    std::optional<std::pair<int, int>> location;
    wait_for(
        [&] {
            location = server_->pointer_location();
            return location == std::pair<int, int>{160, 100};
        },
        15s);
    ASSERT_TRUE(location.has_value()) << "xdotool getmouselocation failed";
    EXPECT_EQ(*location, (std::pair<int, int>{160, 100}));

    // wayvnc presses a button where the pointer was before the move of the same PointerEvent
    // (a press on the way to (80, 150) lands at (160, 100)), so each click goes where the pointer
    // already is: the move first, and the buttons once Xwayland has the pointer there.
    struct Click {
        double x, y;
        std::uint8_t buttons;  // as the mouse driver reports them: bit 0 left, bit 1 right
        std::pair<int, int> at;
        const char* press;
        const char* release;
    };
    const std::vector<Click> clicks = {
        {0.25, 0.75, 1, {80, 150}, "BUTTON down=1 button=1 x=80 y=150", "BUTTON down=0 button=1 x=80 y=150"},
        {0.75, 0.25, 2, {240, 50}, "BUTTON down=1 button=3 x=240 y=50", "BUTTON down=0 button=3 x=240 y=50"},
    };
    for (const Click& click : clicks) {
        session_->point(click.x, click.y, 0);
        EXPECT_TRUE(wait_for([&] { return server_->pointer_location() == click.at; }, 15s))
            << "the pointer never got to (" << click.at.first << ", " << click.at.second << ")";
        session_->point(click.x, click.y, click.buttons);
        EXPECT_TRUE(scene_->wait_for_text(click.press, 15s)) << scene_->log();
        session_->point(click.x, click.y, 0);
        EXPECT_TRUE(scene_->wait_for_text(click.release, 15s)) << scene_->log();
    }
}

TEST_F(Wayvnc, TheBuiltProgramRunsASessionHeadlessAndAltF10EndsIt) {
    ChildProcess viewer({TAVREL_BINARY, "--headless"});
    ASSERT_TRUE(viewer.started()) << viewer.error();
    viewer.write_input(servers::connect_keys(relay_->port()));
    // The security wait swallows keys typed ahead, so the mode key goes once the third
    // connection has sent SetEncodings: from then on only the menu reads keys.
    ASSERT_TRUE(wait_for(
        [&] { return relay_->connection_count() == 3 && relay_->from_client(2).size() >= opening_bytes_38; }, 30s))
        << viewer.log();
    viewer.write_input("1");
    const auto updated = [&] { return !test_support::parse_server_stream_38(relay_->from_server(2)).updates.empty(); };
    ASSERT_TRUE(wait_for(updated, 20s)) << viewer.log();
    // The first update has come: the main loop is running and takes keys.
    viewer.write_input("q");
    EXPECT_TRUE(scene_->wait_for_text("KEY down=1 keysym=0x71", 15s)) << scene_->log();

    const size_t mark = server_->wayvnc_log_size();
    viewer.write_input("\x1d");  // Ctrl+], the headless Alt+F10
    EXPECT_EQ(viewer.wait_for_exit(20s), exit_normal) << viewer.log();
    viewer.wait_for_output_end(5s);
    EXPECT_NE(viewer.standard_output().find(test_support::farewell_rows.front()), std::string::npos) << viewer.log();
    EXPECT_TRUE(server_->wait_for_client_gone(10s, mark)) << server_->log();
}

}  // namespace
