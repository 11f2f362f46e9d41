// The client against a server built on libvncserver (vnc_test_server, tests/support/peers): its
// picture is known pixel for pixel (test_picture.h) and it logs every key and pointer event, so
// what the client shows and sends is checked exactly; with a password, libvncserver's own checks
// decide. The whole program runs in this process, or as the built binary; a recording relay sits
// between client and server.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "servers_session.h"
#include "client/options.h"
#include "support/child_process.h"
#include "support/farewell_text.h"
#include "support/live_session.h"
#include "support/peers/test_picture.h"
#include "support/recording_relay.h"
#include "support/server_stream.h"
#include "support/vnc_test_server_process.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::farewell_rows;
using test_support::LiveSession;
using test_support::RecordingRelay;
using test_support::VncTestServerProcess;

constexpr const char* desktop_name = "libvncserver interop";
constexpr int width = 320, height = 200;
constexpr const char* server_name = "libvncserver";

// The first pixel of the 320x200 screen that differs from frame `frame` of the picture, or empty.
// Server pixel (X, Y) is on screen column X, row Y: the whole desktop, the screen's size.
std::string picture_mismatch(const pc::Machine& machine, std::uint32_t frame) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t want = test_support::picture_index(x, y, width, height, frame);
            const std::uint8_t got = machine.vga().pixel(x, y);
            if (got != want) {
                std::ostringstream out;
                out << "frame " << frame << ": server pixel (" << x << ", " << y << ") shows " << int{got} << ", want "
                    << int{want};
                return out.str();
            }
        }
    }
    return {};
}

// The frame the ramp says the screen shows: ramp pixel (X, Y) of frame f is (X + Y + f) mod 256.
std::uint32_t frame_on_ramp(const pc::Machine& machine) {
    constexpr int x = 10, y = height / 2 + 5;
    return static_cast<std::uint32_t>((machine.vga().pixel(x, y) - x - y + 512) % 256);
}

class LibVncServer : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra_options = {}) {
        if (test_support::vnc_test_server_path().empty()) SKIP_OR_FAIL_WITHOUT("vnc_test_server was not built (no libvncserver)");
        std::vector<std::string> options = {"--width", std::to_string(width), "--height", std::to_string(height),
                                            "--name", desktop_name, "--log-input"};
        options.insert(options.end(), extra_options.begin(), extra_options.end());
        server_ = std::make_unique<VncTestServerProcess>(options);
        ASSERT_TRUE(server_->started()) << server_->error();
        relay_ = std::make_unique<RecordingRelay>(server_->port());
    }

    void TearDown() override {
        session_.reset();
        relay_.reset();
        server_.reset();
    }

    void connect() {
        session_ = std::make_unique<LiveSession>();
        session_->type(servers::connect_keys(relay_->port()));
        ASSERT_TRUE(session_->wait_for_text("Choose a video mode")) << rows_text();
    }

    void show_picture() {
        ASSERT_NO_FATAL_FAILURE(connect());
        ASSERT_NO_FATAL_FAILURE(choose_mode_1_and_see_the_picture());
    }

    void choose_mode_1_and_see_the_picture() {
        session_->type("1");
        std::string mismatch = "nothing drawn";
        ASSERT_TRUE(session_->wait_until(
            [&](const pc::Machine& machine) {
                mismatch = machine.vga().mode() == pc::VideoMode::mode13 ? picture_mismatch(machine, 0) : "not in mode 13h";
                return mismatch.empty();
            },
            20s))
            << mismatch;
    }

    std::string rows_text() {
        std::string text;
        if (session_) {
            for (const std::string& row : session_->text_rows()) text += row + "\n";
        }
        return text;
    }

    // Waits until the server has told of `count` clients gone in all.
    bool wait_for_clients_gone(size_t count, std::chrono::milliseconds timeout) const {
        for (const auto until = std::chrono::steady_clock::now() + timeout;;) {
            const std::vector<std::string> lines = server_->lines();
            if (static_cast<size_t>(std::count(lines.begin(), lines.end(), "CLIENT GONE")) >= count) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    std::unique_ptr<VncTestServerProcess> server_;
    std::unique_ptr<RecordingRelay> relay_;
    std::unique_ptr<LiveSession> session_;
};

TEST_F(LibVncServer, StartUpReportsTheServersSizeDepthAndName) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(connect());
    const std::vector<std::string> rows = session_->text_rows();
    const auto shows = [&](const std::string& line) { return std::find(rows.begin(), rows.end(), line) != rows.end(); };
    EXPECT_TRUE(shows("Server RFB version: 003.008")) << rows_text();
    EXPECT_TRUE(shows("Dimensions: 320x200")) << rows_text();
    EXPECT_TRUE(shows("Color depth: 24 bpp")) << rows_text();
    EXPECT_TRUE(shows(std::string("Server name: \"") + desktop_name + "\"")) << rows_text();
    EXPECT_TRUE(server_->wait_for_line("CLIENT CONNECTED"));
}

TEST_F(LibVncServer, ColourMapIsLoadedAndThePictureArrivesPixelForPixel) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(show_picture());
    const test_support::ServerStream stream = test_support::parse_server_stream(relay_->from_server());
    ASSERT_EQ(stream.colour_maps.size(), 1u);
    ASSERT_EQ(stream.colour_maps[0].entries.size(), 256u);
    session_->inspect([&](const pc::Machine& machine) {
        for (unsigned i = 0; i < 256; ++i) {
            // The map libvncserver sends for 8-bit colour-mapped pixels (BGR233), scaled to the DAC.
            const test_support::Rgb16 entry = test_support::bgr233_colour_map_entry(static_cast<std::uint8_t>(i));
            const pc::Rgb6 want{servers::dac_component(entry.r), servers::dac_component(entry.g),
                                servers::dac_component(entry.b)};
            EXPECT_EQ(machine.vga().palette()[i], want) << "palette entry " << i;
        }
    });
    servers::observe(server_name, std::to_string(stream.colour_maps.size()) + " SetColourMapEntries of " +
                                      std::to_string(stream.colour_maps[0].entries.size()) + " entries; first update " +
                                      std::to_string(stream.updates.at(0).rectangles) + " rectangles, " +
                                      std::to_string(stream.updates.at(0).pixels) + " pixels");
}

TEST_F(LibVncServer, EveryModeDrawsWhatTheServerSent) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (const char* key : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string("mode key ") + key);
        session_.reset();
        relay_ = std::make_unique<RecordingRelay>(server_->port());
        ASSERT_NO_FATAL_FAILURE(connect());
        session_->type(key);
        std::string mismatch;
        size_t compared = 0;
        EXPECT_TRUE(servers::wait_for_screen_to_match(*session_, *relay_, 30s, mismatch, compared)) << mismatch;
    }
}

TEST_F(LibVncServer, AnAnimatedPictureKeepsComing) {
    ASSERT_NO_FATAL_FAILURE(start({"--animate"}));
    ASSERT_NO_FATAL_FAILURE(show_picture());
    // Every update is the next frame; the screen must come to show whole later frames.
    std::string mismatch;
    std::uint32_t frame = 0;
    ASSERT_TRUE(session_->wait_until(
        [&](const pc::Machine& machine) {
            frame = frame_on_ramp(machine);
            mismatch = picture_mismatch(machine, frame);
            return frame >= 5 && mismatch.empty();
        },
        20s))
        << mismatch;

    // For the record: how fast they come.
    const size_t before = servers::updates_in(relay_->from_server());
    std::this_thread::sleep_for(2s);
    const size_t updates = servers::updates_in(relay_->from_server()) - before;
    servers::observe(server_name, std::to_string(updates) + " full-screen (320x200) updates in 2 s of animation");
}

TEST_F(LibVncServer, KeysAndPointerEventsReachTheServer) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(show_picture());
    session_->type("a\r");
    session_->press(pc::KeyCode::extended(45));  // Alt+X
    for (const char* line : {"KEY down=1 keysym=0x61", "KEY down=0 keysym=0x61", "KEY down=1 keysym=0xff0d",
                             "KEY down=0 keysym=0xff0d", "KEY down=1 keysym=0xffe9", "KEY down=1 keysym=0x78",
                             "KEY down=0 keysym=0x78", "KEY down=0 keysym=0xffe9"}) {
        EXPECT_TRUE(server_->wait_for_line(line, 15s)) << line;
    }
    // One pointer state at a time: the client samples the mouse once a pass and sends only the
    // latest state, at the server pixel drawn under the pointer (screen pixel (c, r) shows (c, r)
    // at the start position; the bottom-right corner shows (319, 199), the desktop's last).
    struct Pointing {
        double x, y;
        std::uint8_t buttons;  // as the mouse driver has them: bit 0 left, bit 1 right
        const char* logged;
    };
    for (const Pointing& p : {Pointing{0.25, 0.75, 1, "POINTER buttons=1 x=80 y=150"},
                              Pointing{0.75, 0.25, 2, "POINTER buttons=4 x=240 y=50"},
                              Pointing{1.0, 1.0, 0, "POINTER buttons=0 x=319 y=199"}}) {
        session_->point(p.x, p.y, p.buttons);
        EXPECT_TRUE(server_->wait_for_line(p.logged, 15s)) << p.logged;
    }
}

TEST_F(LibVncServer, AltF10EndsTheSessionAndTheServerSeesTheClose) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(show_picture());
    session_->press(pc::KeyCode::extended(servers::scan_alt_f10));
    EXPECT_EQ(session_->wait_for_end(), exit_normal) << session_->failure();
    EXPECT_EQ(session_->text_rows().at(0), farewell_rows.front());
    EXPECT_TRUE(server_->wait_for_line("CLIENT GONE", 10s));
    servers::save_fuzz_seeds(*relay_, "libvncserver.bin");
}

TEST_F(LibVncServer, TheBuiltProgramRunsASessionHeadless) {
    ASSERT_NO_FATAL_FAILURE(start());
    ChildProcess viewer({TAVREL_BINARY, "--headless"});
    ASSERT_TRUE(viewer.started()) << viewer.error();
    viewer.write_input(servers::connect_keys(relay_->port()));
    ASSERT_TRUE(servers::wait_for_client_bytes(*relay_, servers::opening_bytes_through_set_encodings, 20s)) << viewer.log();
    viewer.write_input("1");
    ASSERT_TRUE(relay_->wait_for_server([](const std::string& bytes) { return servers::updates_in(bytes) > 0; }, 20s));
    viewer.write_input("q");
    EXPECT_TRUE(server_->wait_for_line("KEY down=1 keysym=0x71", 15s));
    viewer.write_input("\x1d");  // Ctrl+], the headless Alt+F10
    EXPECT_EQ(viewer.wait_for_exit(20s), exit_normal) << viewer.log();
    viewer.wait_for_output_end(5s);
    EXPECT_NE(viewer.standard_output().find(farewell_rows.front()), std::string::npos) << viewer.log();
    EXPECT_TRUE(server_->wait_for_line("CLIENT GONE", 10s));
}

// With --password the server checks by libvncserver's list of passwords: typed passwords are let
// in or refused as that check decides.
TEST_F(LibVncServer, TypedPasswordsAreLetInOrRefusedAsItsPasswordListDecides) {
    ASSERT_NO_FATAL_FAILURE(start({"--password", servers::long_password}));
    std::string seen;
    size_t clients = 0;
    for (const servers::PasswordTry& attempt : servers::long_password_tries()) {
        SCOPED_TRACE(attempt.name);
        session_.reset();
        relay_ = std::make_unique<RecordingRelay>(server_->port());
        session_ = std::make_unique<LiveSession>();
        session_->type(servers::connect_keys(relay_->port()));
        // Keys typed before the prompt would go to the security wait, which swallows them.
        ASSERT_TRUE(session_->wait_for_text("Password:")) << rows_text();
        session_->type(attempt.typed + "\r");
        ++clients;
        if (attempt.accepted) {
            ASSERT_TRUE(session_->wait_for_text("Choose a video mode")) << rows_text();
            EXPECT_EQ(servers::password_rows_mismatch(session_->text_rows(), attempt.typed.size(), "Password accepted."), "");
            ASSERT_NO_FATAL_FAILURE(choose_mode_1_and_see_the_picture());
            if (attempt.typed == servers::long_password) servers::save_startup_fuzz_seed(*relay_, "libvncserver-password.bin");
        } else {
            EXPECT_EQ(session_->wait_for_end(), exit_failure) << session_->failure();
            EXPECT_EQ(servers::password_rows_mismatch(session_->text_rows(), attempt.typed.size(), "Authentication failed."), "");
            EXPECT_TRUE(relay_->wait_for_client_end(10s));
            EXPECT_TRUE(wait_for_clients_gone(clients, 10s));
            servers::save_startup_fuzz_seed(*relay_, "libvncserver-password-refused.bin");
        }
        const test_support::ServerStream stream = test_support::parse_server_stream(relay_->from_server());
        EXPECT_EQ(stream.security_type, 2u);
        EXPECT_EQ(stream.security_result, attempt.accepted ? 0u : 1u);
        seen += std::string(seen.empty() ? "" : "; ") + attempt.name + " " + (attempt.accepted ? "let in" : "refused");
    }
    servers::observe(server_name, std::string("password list of one 12-character password: ") + seen);
}

// With --password-file it checks against a password file, here one it stored itself
// (libvncserver's rfbEncryptAndStorePasswd); the viewer answers from the same file.
TEST_F(LibVncServer, ThePasswordFileItStoredAnswersWithoutAPrompt) {
    if (test_support::vnc_test_server_path().empty()) SKIP_OR_FAIL_WITHOUT("vnc_test_server was not built (no libvncserver)");
    char folder[] = "/tmp/tavrel-libvncserver-password-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/passwd";
    std::string output;
    EXPECT_EQ(test_support::run_command({test_support::vnc_test_server_path(), "--store-password", servers::long_password, file},
                                        {}, 10s, &output),
              0)
        << output;
    ASSERT_NO_FATAL_FAILURE(start({"--password-file", file}));
    client::options command_line;
    command_line.password_file = file;
    session_ = std::make_unique<LiveSession>(command_line);
    session_->type(servers::connect_keys(relay_->port()));
    EXPECT_TRUE(session_->wait_for_text("Choose a video mode")) << rows_text();
    EXPECT_EQ(servers::password_rows_mismatch(session_->text_rows(), std::nullopt, "Password accepted."), "");
    EXPECT_NO_FATAL_FAILURE(choose_mode_1_and_see_the_picture());
    std::error_code ignored;
    servers::observe(server_name, "the password file it stored (" + std::to_string(std::filesystem::file_size(file, ignored)) +
                                      " bytes) lets the viewer in");
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
