// The whole client against a real VNC server (libvncserver's, tests/support/peers) over the TCP
// driver on 127.0.0.1: it opens the session, takes the server's colour map into the palette of the
// 256-colour mode, draws the server's animated picture pixel for pixel where the view offsets put
// it, and answers every update with exactly one incremental request.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "client/handshake.h"
#include "client/main_loop.h"
#include "client/program_state.h"
#include "client/session.h"
#include "client/settings.h"
#include "client/startup.h"
#include "input/mouse.h"
#include "pc/drivers/tcp_driver.h"
#include "pc/machine.h"
#include "platform/machine_binding.h"
#include "rfb/receive_buffer.h"
#include "server_messages.h"
#include "support/peers/test_picture.h"
#include "support/vnc_test_server_process.h"
#include "transport/transport.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr size_t updates_wanted = 3;
constexpr int status_done = 77;
constexpr int status_timed_out = 78;

// Enter for the default address, then the port.
std::string prompt_answers_for(uint16_t port) {
    // Appended, not prepended to a temporary: g++ 12 at -O3 sees a false overlap (-Wrestrict) there.
    std::string answers = "\r";
    answers += std::to_string(port);
    answers += '\r';
    return answers;
}

// Types the answers to the prompts at once and the menu choice once the menu is up (earlier, the
// security wait would take it as a key of its own), and gives up after a while.
class Typist final : public pc::Frontend {
public:
    explicit Typist(std::string prompt_answers) {
        for (char c : prompt_answers)
            keys_.push_back(pc::KeyCode::of_character(static_cast<uint8_t>(c)));
    }
    void take_events(pc::Machine& m) override {
        if (std::chrono::steady_clock::now() > deadline_) m.request_end(status_timed_out);
        if (!menu_key_sent_ && keys_.empty() && menu_shown(m)) {
            keys_.push_back(pc::KeyCode::of_character('1'));
            menu_key_sent_ = true;
        }
        while (!keys_.empty() && m.keyboard().push(keys_.front())) keys_.pop_front();
    }
    void present(const pc::Machine&) override {}

private:
    static bool menu_shown(const pc::Machine& m) {
        const std::string wanted = "Press escape to disconnect and exit.";
        for (int row = 1; row <= m.text().rows(); ++row) {
            std::string line;
            for (int column = 1; column <= 80; ++column)
                line += static_cast<char>(m.text().cell(row, column).character);
            if (line.compare(0, wanted.size(), wanted) == 0) return true;
        }
        return false;
    }

    std::deque<pc::KeyCode> keys_;
    bool menu_key_sent_ = false;
    std::chrono::steady_clock::time_point deadline_ =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
};

// The server messages in the bytes the session consumed, as far as a test needs to count them.
struct SessionMessages {
    size_t updates = 0;
    size_t colour_maps = 0;
    bool framed = true;  // every byte belonged to a whole message
};

SessionMessages split_server_messages(const std::string& s) {
    SessionMessages found;
    auto u8 = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    auto u16 = [&](size_t i) { return static_cast<size_t>(u8(i) << 8 | u8(i + 1)); };
    size_t at = 0;
    while (at < s.size()) {
        const size_t left = s.size() - at;
        switch (u8(at)) {
            case 0: {
                if (left < 4) return found.framed = false, found;
                size_t next = at + 4;
                for (size_t r = 0; r < u16(at + 2); ++r) {
                    if (s.size() < next + 12) return found.framed = false, found;
                    next += 12 + u16(next + 4) * u16(next + 6);
                }
                if (next > s.size()) return found.framed = false, found;
                ++found.updates;
                at = next;
                break;
            }
            case 1: {
                if (left < 6 || left < 6 + 6 * u16(at + 4)) return found.framed = false, found;
                ++found.colour_maps;
                at += 6 + 6 * u16(at + 4);
                break;
            }
            case 2:
                at += 1;
                break;
            default:
                return found.framed = false, found;
        }
    }
    return found;
}

class DrawingAgainstVncServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The real driver, wrapped so the test sees what the session read and wrote.
        machine.set_vector(pc::tcp_driver_vector, [this](pc::Machine& m, register_block& r) {
            const uint16_t function = r.ax;
            const register_block in = r;
            driver.handle(r);
            if (function == pc::tcp_fn_write && r.cx > 0) {
                const std::string bytes(
                    reinterpret_cast<const char*>(m.memory_at(in.es, in.di, in.cx)), in.cx);
                if (bytes[0] == '\x03') requests.push_back(bytes);
            } else if (function == pc::tcp_fn_read && !requests.empty() && r.ax > 0) {
                session_bytes.append(reinterpret_cast<const char*>(m.memory_at(in.es, in.di, r.ax)),
                                     r.ax);
            } else if (function == pc::tcp_fn_poll && requests.size() >= 2 + updates_wanted) {
                // The input poll runs between messages: the session is ended at a message's edge.
                m.request_end(status_done);
            }
        });
        machine.attach_frontend(&typist);
        platform::bind_machine(&machine);
    }
    void TearDown() override {
        platform::bind_machine(nullptr);
        machine.attach_frontend(nullptr);
    }

    pc::Machine machine;
    pc::TcpDriver driver{machine};
    test_support::VncTestServerProcess server{
        {"--width", std::to_string(width), "--height", std::to_string(height), "--animate"}};
    Typist typist{prompt_answers_for(server.port())};
    std::vector<std::string> requests;  // every FramebufferUpdateRequest written
    std::string session_bytes;          // what was read once the first request had gone out
    const client::options command_line{};
    client::program_state program{command_line};
    transport::driver_binding driver_link;
    std::optional<client::session> live;
};

TEST_F(DrawingAgainstVncServer, DrawsEachFrameWithTheServersColoursAndAnswersEachUpdateOnce) {
    if (test_support::vnc_test_server_path().empty())
        GTEST_SKIP() << "vnc_test_server was not built";
    ASSERT_TRUE(server.started()) << server.error();

    int status = 0;
    try {
        live.emplace(client::start_up(program));
        client::run_handshake(program, *live);
        client::choose_settings(program, *live);
        client::main_loop(program, *live);
    } catch (const end_of_run& end) {
        status = end.exit_status;
    }
    ASSERT_EQ(status, status_done) << "requests sent: " << requests.size();

    // What the session consumed: the colour map and whole updates, one request after each.
    const std::string consumed =
        session_bytes.substr(0, session_bytes.size() - live->receive_buffer.size());
    const SessionMessages messages = split_server_messages(consumed);
    EXPECT_TRUE(messages.framed);
    EXPECT_EQ(messages.updates, updates_wanted);
    const std::string incremental = std::string("\x03\x01\x00\x00\x00\x00\x01\x40\x00\xC8", 10);
    ASSERT_EQ(requests.size(), 2 + updates_wanted);
    EXPECT_EQ(requests[0], std::string("\x03\x00\x00\x00\x00\x00\x01\x40\x00\xC8", 10));
    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], incremental) << "request " << i;

    // The palette holds the server's colour map, each component's high byte on the 0..63 scale.
    EXPECT_EQ(messages.colour_maps, 1u);
    // high x 63 / 255 to the nearest, in whole numbers
    auto scaled = [](uint16_t component) {
        return static_cast<uint8_t>(((component >> 8) * 126 + 255) / 510);
    };
    for (int i = 0; i < 256; ++i) {
        const test_support::Rgb16 entry =
            test_support::bgr233_colour_map_entry(static_cast<uint8_t>(i));
        EXPECT_EQ(machine.vga().palette()[static_cast<size_t>(i)],
                  (pc::Rgb6{scaled(entry.r), scaled(entry.g), scaled(entry.b)}))
            << "palette index " << i;
    }

    // The area asked for starts at server pixel (0, 0), drawn at the screen's (0, 0): the last
    // update's frame fills the whole screen.
    const auto frame = static_cast<uint32_t>(updates_wanted - 1);
    int wrong = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const uint8_t want = test_support::picture_index(column, row, width, height, frame);
            const uint8_t got = machine.vga().pixel(column, row);
            if (got != want && wrong++ < 5) {
                ADD_FAILURE() << "pixel (" << column << ", " << row << ") is " << int{got}
                              << ", want " << int{want};
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
