// The settings stage: what reaches the server and in what order, the mouse line, the display-mode
// menu and its keys, the screen each mode leaves, and the hand-over to the main loop.

#include "client/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/session.h"
#include "rfb/receive_buffer.h"
#include "support/client_fixture.h"
#include "support/scripted_mouse.h"
#include "transport/transport.h"

namespace {

using namespace std::string_literals;
using test_support::ClientFixture;
using test_support::ScriptedMouse;

// Set straight into the control block in place of opening a connection. Its two bytes differ, so a
// call that lost or swapped half of the handle would not compare equal.
constexpr uint16_t handle = 0x0203;

// The s suffix keeps the full length of the literal. Without it the text would end at the first
// zero byte, which here is the very first one.
const byte_string set_pixel_format =
    "\x00\x00\x00\x00\x08\x08\x00\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\x00\x00\x00\x00"s;
const byte_string set_encodings = "\x02\x00\x00\x01\x00\x00\x00\x00"s;

// The whole screen as the menu leaves it, with the mouse line as the only part that varies. Tests
// compare every row, so an extra, missing or reordered line fails as well.
std::vector<std::string> menu_with(const std::string& mouse_result) {
    return {
        "Sending request for bit depth of 8 bpp.",
        "Sending request for RAW encoding type.",
        "",
        "Checking for mouse... " + mouse_result,
        "Okay, ready to begin interactive mode!",
        "",
        "Choose a video mode to continue:",
        "1) 320x200 256-color (VGA)",
        "2) 640x480 16-color (SLOWWW, wrong colors, and just plain EXPERIMENTAL!!)",
        "3) 80x50 16-color text mode (even more experimental!)",
        "Press escape to disconnect and exit.",
    };
}

class SettingsTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        transport::drv_info(0);
        session().handle = handle;
    }

    std::optional<int> run_settings(const client::options& options = {}) {
        return run_to_end([&] { choose_settings(options); });
    }

    // Passes when nothing was written at all, so it belongs after a check of writes().
    void expect_every_write_on_the_connection() {
        for (const auto& call : driver.calls_of(transport::fn_write)) EXPECT_EQ(call.in.bx, handle);
    }

    ScriptedMouse mouse{machine};
};

struct ModeCase {
    char key;
    rfb::display_mode display_mode;
    int16_t width, height;
    pc::VideoMode video_mode;
    byte_string size_bytes;  // width and height as they end each request
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModeCase. It makes a failure name the key instead of dumping the bytes of the struct.
void PrintTo(const ModeCase& mode, std::ostream* out) { *out << "key " << mode.key; }

class SettingsModeTest : public SettingsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SettingsModeTest, SendsFormatEncodingsThenFullAndIncrementalRequests) {
    const ModeCase& mode = GetParam();
    push_character(static_cast<uint8_t>(mode.key));
    ASSERT_EQ(run_settings(), std::nullopt);

    const byte_string start = "\x03\x00\x00\x00\x00\x00"s;
    const byte_string start_incremental = "\x03\x01\x00\x00\x00\x00"s;
    EXPECT_EQ(writes(), (std::vector<byte_string>{set_pixel_format, set_encodings,
                                                  start + mode.size_bytes,
                                                  start_incremental + mode.size_bytes}));
    expect_every_write_on_the_connection();
    EXPECT_EQ(driver.count_of(transport::fn_close), 0u);

    EXPECT_EQ(session().mode, mode.display_mode);
    EXPECT_EQ(session().screen_width, mode.width);
    EXPECT_EQ(session().screen_height, mode.height);
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{0, 0}));
    EXPECT_EQ(session().mouse_present, 1);
    EXPECT_EQ(machine.vga().mode(), mode.video_mode);

    // Reset, then the ranges (horizontal twice the width), then hide.
    ASSERT_EQ(mouse.functions(), (std::vector<uint16_t>{0, 7, 8, 2}));
    EXPECT_EQ(mouse.calls()[1].cx, 2 * mode.width);
    EXPECT_EQ(mouse.calls()[1].dx, 0);
    EXPECT_EQ(mouse.calls()[2].cx, mode.height);
    EXPECT_EQ(mouse.calls()[2].dx, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SettingsModeTest,
    ::testing::Values(ModeCase{'1', rfb::display_mode::vga256, 320, 200, pc::VideoMode::mode13, "\x01\x40\x00\xC8"s},
                      ModeCase{'2', rfb::display_mode::vga16, 640, 480, pc::VideoMode::mode12, "\x02\x80\x01\xE0"s},
                      ModeCase{'3', rfb::display_mode::text, 80, 50, pc::VideoMode::text, "\x00\x50\x00\x32"s}),
    [](const ::testing::TestParamInfo<ModeCase>& param_info) {
        return std::string("Key") + param_info.param.key;
    });

// --mode answers the menu as its key would, without reading a key: an Escape waiting in the
// buffer stays there for the session.
TEST_F(SettingsTest, ModeFromTheCommandLineIsTakenAsItsKeyWithoutReadingOne) {
    const struct {
        char key;
        rfb::display_mode display_mode;
        pc::VideoMode video_mode;
    } cases[] = {{'1', rfb::display_mode::vga256, pc::VideoMode::mode13},
                 {'2', rfb::display_mode::vga16, pc::VideoMode::mode12},
                 {'3', rfb::display_mode::text, pc::VideoMode::text}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        start_afresh();
        transport::drv_info(0);
        session().handle = handle;
        push_character(27);
        client::options options;
        options.display_mode_key = c.key;
        EXPECT_EQ(run_to_end([&] { choose_settings(options); }), std::nullopt);
        EXPECT_EQ(session().mode, c.display_mode);
        EXPECT_EQ(machine.vga().mode(), c.video_mode);
        EXPECT_FALSE(machine.keyboard().empty()) << "a key was read";
        EXPECT_EQ(writes().size(), 4u) << "format, encodings and both update requests";
        EXPECT_EQ(driver.count_of(transport::fn_close), 0u);
    }
}

// Writing the last cell, row 50 column 80, in the ordinary way would move the cursor on and scroll
// the screen, leaving the bottom row blank. Checking all 4000 cells catches that, and the
// assertion stops at the first wrong one. Character 219 is the solid block of code page 437.
TEST_F(SettingsTest, TextModeCoversEveryCellWithABlockWithoutScrolling) {
    push_character('3');
    ASSERT_EQ(run_settings(), std::nullopt);
    const pc::TextScreen& text = machine.text();
    ASSERT_EQ(text.rows(), 50);
    for (int row = 1; row <= 50; ++row) {
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(text.cell(row, column), (pc::Cell{219, 0x07}))
                << "row " << row << ", column " << column;
        }
    }
    EXPECT_FALSE(text.cursor_visible());
    EXPECT_EQ(text.cursor_row(), 50);
}

TEST_F(SettingsTest, EscapeClosesOnceAndEndsWithTheMenuOnScreen) {
    push_character(27);
    EXPECT_EQ(run_settings(), exit_normal);
    EXPECT_EQ(text_rows(), menu_with("found!"));
    const auto closes = driver.calls_of(transport::fn_close);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].in.bx, handle);
    EXPECT_EQ(writes(), (std::vector<byte_string>{set_pixel_format, set_encodings}));
    EXPECT_EQ(mouse.functions(), std::vector<uint16_t>{0});
    EXPECT_EQ(session().mode, rfb::display_mode::none);
}

// Mended: the menu is left with Alt+F10 and Ctrl+C as every other wait of the start-up is, with
// the same words (Escape keeps its silent end), the connection closed once.
TEST_F(SettingsTest, AltF10AndCtrlCAtTheMenuEndAsInEveryOtherWait) {
    for (const pc::KeyCode key : {pc::KeyCode::extended(113), pc::KeyCode::of_character(3)}) {
        SCOPED_TRACE(key);
        start_afresh();
        push_key(key);
        EXPECT_EQ(run_settings(), exit_normal);
        std::vector<std::string> expected = menu_with("found!");
        expected.push_back("User aborted.");
        EXPECT_EQ(text_rows(), expected);
        EXPECT_EQ(driver.count_of(transport::fn_close), 1u);
        EXPECT_EQ(writes(), (std::vector<byte_string>{set_pixel_format, set_encodings}));
    }
}

TEST_F(SettingsTest, EncodingsOfTheCommandLineAreAskedForInTheirOrderAndNamed) {
    client::options options;
    options.encodings = {16, 1, -223, 0};
    push_character(27);
    EXPECT_EQ(run_settings(options), exit_normal);
    const byte_string asked = "\x02\x00\x00\x04\x00\x00\x00\x10\x00\x00\x00\x01\xFF\xFF\xFF\x21\x00\x00\x00\x00"s;
    EXPECT_EQ(writes(), (std::vector<byte_string>{set_pixel_format, asked}));
    EXPECT_EQ(text_row(2), "Sending request for encodings: ZRLE, CopyRect, DesktopSize, Raw.");
    EXPECT_EQ(session().encodings, options.encodings) << "what the session accepts";

    // Without the option: Raw alone, and only Raw accepted.
    start_afresh();
    transport::drv_info(0);
    session().handle = handle;
    session().encodings = {16, 0};
    push_character(27);
    EXPECT_EQ(run_settings(), exit_normal);
    EXPECT_EQ(writes(), (std::vector<byte_string>{set_pixel_format, set_encodings}));
    EXPECT_EQ(session().encodings, std::vector<int32_t>{0});
}

TEST_F(SettingsTest, MenuIgnoresEveryOtherKey) {
    type("a04 \r");
    // Extended keys, among them ones whose scan code is the byte of 1, 2, 3 or Escape: F1, Up,
    // Alt+1, and scan codes 49, 50, 51, 27 and 1 (the Escape key's own scan code).
    for (int scan : {59, 72, 120, 49, 50, 51, 27, 1}) push_extended(static_cast<uint8_t>(scan));
    EXPECT_EQ(run_settings(), script_used_up);
    EXPECT_TRUE(machine.keyboard().empty());
    EXPECT_EQ(text_rows(), menu_with("found!"));
    EXPECT_TRUE(machine.text().cursor_visible());
    EXPECT_EQ(machine.vga().mode(), pc::VideoMode::text);
    EXPECT_EQ(writes(), (std::vector<byte_string>{set_pixel_format, set_encodings}));
    EXPECT_EQ(driver.count_of(transport::fn_close), 0u);
    EXPECT_EQ(mouse.functions(), std::vector<uint16_t>{0});
    EXPECT_EQ(session().mode, rfb::display_mode::none);
}

TEST_F(SettingsTest, WithoutAMouseSaysSoAndStillSetsRangesAndHides) {
    mouse.set_present(false);  // answers as an empty vector: the registers come back unchanged
    push_character('1');
    EXPECT_EQ(run_settings(), std::nullopt);
    EXPECT_EQ(session().mouse_present, 0);
    EXPECT_EQ(mouse.functions(), (std::vector<uint16_t>{0, 7, 8, 2}));
    EXPECT_EQ(writes().size(), 4u);
}

TEST_F(SettingsTest, WithNoMouseVectorAtAllTheStageCompletes) {
    machine.set_vector(0x33, {});
    push_character(27);
    EXPECT_EQ(run_settings(), exit_normal);
    EXPECT_EQ(text_rows(), menu_with("not present!"));
    EXPECT_EQ(session().mouse_present, 0);

    // A stage that goes on to set the ranges and hide the pointer also completes.
    machine.text().reset(25);
    push_character('2');
    EXPECT_EQ(run_settings(), std::nullopt);
    EXPECT_EQ(session().mode, rfb::display_mode::vga16);
    EXPECT_EQ(writes().size(), 2u + 4u);
}

TEST_F(SettingsTest, ReceiveBufferKeepsTheBytesCarriedOver) {
    // What the start-up received beyond ServerInit begins the session's receive buffer.
    const byte_string carried = "\x02\x00\x00\x00"s;  // a Bell and the start of an update
    session().receive_buffer.append(carried);
    push_character('1');
    ASSERT_EQ(run_settings(), std::nullopt);
    EXPECT_EQ(session().receive_buffer.view(), carried);
}

}  // namespace
