// The client's mouse calls at register level, and the mouse step that turns what the mouse did into
// PointerEvents at the desktop pixels drawn under the pointer.

#include "input/mouse.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/session.h"
#include "pc/drivers/mouse_driver.h"
#include "rfb/view.h"
#include "support/client_fixture.h"
#include "support/scripted_mouse.h"
#include "transport/transport.h"

namespace {

using namespace std::string_literals;

byte_string u16(int32_t n) { return {static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n & 0xFF)}; }
using test_support::ClientFixture;
using test_support::ScriptedMouse;

constexpr uint16_t handle = 0x0203;

class MouseTest : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        transport::drv_info(0);
        session().handle = handle;
        show(rfb::display_mode::vga256, 320, 200, 320, 200);
    }
    // The screen of a display mode at the start position, over a desktop of the given size.
    void show(rfb::display_mode mode, int16_t width, int16_t height, uint16_t desktop_width, uint16_t desktop_height) {
        session().mode = mode;
        session().screen_width = width;
        session().screen_height = height;
        session().desktop_width = desktop_width;
        session().desktop_height = desktop_height;
        session().view = {};
    }

    ScriptedMouse mouse{machine};
};

TEST_F(MouseTest, CallsWriteOnlyAxBxCxOfTheirBlock) {
    mouse.set_state(1, 123, 77);  // a read leaves 77 in the output DX: it must not reach the input
    EXPECT_EQ(input::mouse_reset(session()), -1);
    input::mouse_read(session());
    input::mouse_set_range(session(), 1280, 480);
    input::mouse_hide(session());

    EXPECT_EQ(mouse.functions(), (std::vector<uint16_t>{0, 3, 7, 8, 2}));
    const register_block& horizontal = mouse.calls()[2];
    const register_block& vertical = mouse.calls()[3];
    EXPECT_EQ(horizontal.bx, 1);
    EXPECT_EQ(horizontal.cx, 1280);
    EXPECT_EQ(vertical.bx, 1);
    EXPECT_EQ(vertical.cx, 480);
    for (const register_block& r : mouse.calls()) {
        SCOPED_TRACE(::testing::Message() << r);
        EXPECT_EQ((register_block{r.ax, r.bx, r.cx}), r) << "only AX, BX and CX may be set";
    }
    EXPECT_TRUE(writes().empty());
}

TEST_F(MouseTest, ReadGivesButtonsPositionsAndBhAsTheWheel) {
    mouse.set_state(0x0105, -2, 300);  // the status's high byte is BH, the wheel's: not a button
    mouse.turn_wheel(-3);
    EXPECT_EQ(input::mouse_read(session()), (input::mouse_reading{{0x05, -2, 300}, -3}));
}

TEST_F(MouseTest, WithoutADriverResetAnswersZeroAndTheOtherCallsDoNothing) {
    machine.set_vector(0x33, {});
    EXPECT_EQ(input::mouse_reset(session()), 0);
    input::mouse_set_range(session(), 640, 200);
    input::mouse_hide(session());
    EXPECT_TRUE(writes().empty());
}

struct PointerStep {
    const char* what;
    uint16_t buttons;
    int16_t x;
    int16_t y;
    byte_string sent;  // the PointerEvent, or empty for none
};

// One run: each step builds on the state the previous one left. The screen is 320x200 at the start
// position over a desktop of the same size: screen cell (c, r) shows desktop pixel (c, r), and
// driver units are twice the width across.
const PointerStep pointer_steps[] = {
    {"mended: the first step sends nothing, the server's pointer stays where it is", 0, 0, 0, ""},
    {"an unchanged state sends nothing", 0, 0, 0, ""},
    {"raw x 1 is still cell 0, and a raw change is still sent", 0, 1, 0, "\x05\x00\x00\x00\x00\x00"s},
    {"raw x 3 is cell 1", 0, 3, 0, "\x05\x00\x00\x01\x00\x00"s},
    {"raw x 5 is cell 2", 0, 5, 0, "\x05\x00\x00\x02\x00\x00"s},
    {"raw x 7 is cell 3", 0, 7, 0, "\x05\x00\x00\x03\x00\x00"s},
    {"raw x 640, the right edge, is the last cell, which shows the last pixel", 0, 640, 0, "\x05\x00\x01\x3F\x00\x00"s},
    {"a row past the screen is its last", 0, 640, 479, "\x05\x00\x01\x3F\x00\xC7"s},
    {"left and the position: cell (50, 50) shows (50, 50)", 1, 100, 50, "\x05\x01\x00\x32\x00\x32"s},
    {"the same again sends nothing", 1, 100, 50, ""},
    {"right alone is mask 4", 2, 100, 50, "\x05\x04\x00\x32\x00\x32"s},
    {"middle alone is mask 2", 4, 100, 50, "\x05\x02\x00\x32\x00\x32"s},
    {"left and right are mask 5", 3, 100, 50, "\x05\x05\x00\x32\x00\x32"s},
    {"other bits stay where they are", 0x0A, 100, 50, "\x05\x0C\x00\x32\x00\x32"s},
    {"right button at the right and bottom limits: the last pixel drawn", 2, 640, 200, "\x05\x04\x01\x3F\x00\xC7"s},
};

TEST_F(MouseTest, StepSendsOnePointerEventPerChangedState) {
    for (const PointerStep& step : pointer_steps) {
        SCOPED_TRACE(step.what);
        driver.clear_records();
        mouse.set_state(step.buttons, step.x, step.y);
        input::mouse_step(session());
        const std::vector<byte_string> expected =
            step.sent.empty() ? std::vector<byte_string>{} : std::vector<byte_string>{step.sent};
        EXPECT_EQ(messages_written(), expected);
        for (const auto& call : driver.calls_of(transport::fn_write)) EXPECT_EQ(call.in.bx, handle);
        // Rewritten on every step, changed or not, with the raw state.
        EXPECT_EQ(session().input.mouse.track.last, input::mouse_read(session()).pointer);
    }
}

// What the driver counted between two steps: each press and release its own PointerEvent, at the
// place it happened, so a click shorter than a pass is a click on the server; then the state now;
// then the wheel's notches as presses and releases of buttons 4 and 5.
TEST_F(MouseTest, StepSendsEveryCountedClickAndWheelNotch) {
    struct Step {
        const char* what;
        std::function<void()> between;  // what the mouse did before the step
        std::vector<byte_string> sent;
    };
    const Step steps[] = {
        {"the first step sends nothing and forgets what came before",
         [&] {
             mouse.set_state(0, 100, 50);
             mouse.set_presses(0, 1, 10, 10);
             mouse.set_releases(0, 1, 10, 10);
             mouse.turn_wheel(2);
         },
         {}},
        {"a click between two steps: press, release, at its place", [&] {
             mouse.set_presses(0, 1, 40, 20);
             mouse.set_releases(0, 1, 42, 20);
         },
         {"\x05\x01\x00\x14\x00\x14"s, "\x05\x00\x00\x15\x00\x14"s, "\x05\x00\x00\x32\x00\x32"s}},
        {"a double click of the right button", [&] {
             mouse.set_presses(1, 2, 100, 50);
             mouse.set_releases(1, 2, 100, 50);
         },
         {"\x05\x04\x00\x32\x00\x32"s, "\x05\x00\x00\x32\x00\x32"s, "\x05\x04\x00\x32\x00\x32"s,
          "\x05\x00\x00\x32\x00\x32"s}},
        {"a middle press still held: one event", [&] {
             mouse.set_state(4, 100, 50);
             mouse.set_presses(2, 1, 100, 50);
         },
         {"\x05\x02\x00\x32\x00\x32"s}},
        {"released and pressed again within the step", [&] {
             mouse.set_releases(2, 1, 100, 50);
             mouse.set_presses(2, 1, 100, 50);
         },
         {"\x05\x00\x00\x32\x00\x32"s, "\x05\x02\x00\x32\x00\x32"s}},
        {"counts that disagree with the state give way to it", [&] {
             mouse.set_state(0, 100, 50);
             mouse.set_releases(2, 2, 100, 50);
         },
         {"\x05\x00\x00\x32\x00\x32"s}},
        {"two notches towards the user: button 5, twice", [&] { mouse.turn_wheel(2); },
         {"\x05\x10\x00\x32\x00\x32"s, "\x05\x00\x00\x32\x00\x32"s, "\x05\x10\x00\x32\x00\x32"s,
          "\x05\x00\x00\x32\x00\x32"s}},
        {"a notch away, with the left button held: button 4 among it", [&] {
             mouse.set_state(1, 100, 50);
             mouse.set_presses(0, 1, 100, 50);
             mouse.turn_wheel(-1);
         },
         {"\x05\x01\x00\x32\x00\x32"s, "\x05\x09\x00\x32\x00\x32"s, "\x05\x01\x00\x32\x00\x32"s}},
    };
    mouse.set_wheel_present(true);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        driver.clear_records();
        step.between();
        input::mouse_step(session());
        EXPECT_EQ(messages_written(), step.sent);
    }
}

// A burst of clicks beyond what one step sends is cut short at a whole click, never left pressed.
TEST_F(MouseTest, ABurstOfClicksEndsReleased) {
    input::mouse_step(session());
    driver.clear_records();
    mouse.set_presses(0, 500, 0, 0);
    mouse.set_releases(0, 500, 0, 0);
    input::mouse_step(session());
    ASSERT_EQ(messages_written().size(), 64u) << "32 clicks";
    driver.clear_records();
    input::mouse_step(session());
    EXPECT_TRUE(writes().empty()) << "the rest of the burst is dropped, not sent later";
    for (size_t i = 0; i < writes().size(); ++i) EXPECT_EQ(writes()[i][1], i % 2 == 0 ? '\x01' : '\x00') << i;
}

// A click the driver counted between the step's call for presses and its call for releases shows
// the release first and the press only at the next step: it is sent whole, one step late.
TEST_F(MouseTest, AClickCountedBetweenTheTwoCallsIsSentWhole) {
    mouse.set_state(0, 100, 50);
    input::mouse_step(session());
    driver.clear_records();
    mouse.set_releases(0, 1, 100, 50);
    input::mouse_step(session());
    EXPECT_TRUE(writes().empty()) << "a release with nothing pressed";
    mouse.set_presses(0, 1, 100, 50);
    input::mouse_step(session());
    EXPECT_EQ(messages_written(), (std::vector<byte_string>{"\x05\x01\x00\x32\x00\x32"s, "\x05\x00\x00\x32\x00\x32"s}));
    // The state read before a press was counted is older than the press: no release is made up.
    driver.clear_records();
    mouse.set_presses(0, 1, 100, 50);
    input::mouse_step(session());
    EXPECT_EQ(writes(), std::vector<byte_string>{"\x05\x01\x00\x32\x00\x32"s});
}

// Without the wheel extension (function 11h unanswered) BH is not read as a wheel.
TEST_F(MouseTest, NoWheelWithoutTheDriversWord) {
    input::mouse_step(session());
    driver.clear_records();
    mouse.turn_wheel(3);
    input::mouse_step(session());
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(mouse.count_of(0x11), 1u) << "asked once, at the first step";
}

// Mended: the pointer at the screen's right and bottom edges, through the real driver with the
// ranges the settings stage sets, names the last desktop pixel drawn there, not one past the
// screen. The desktops are the screens' size.
TEST_F(MouseTest, EdgesThroughTheDriverNameTheLastPixelDrawnThere) {
    struct Case {
        rfb::display_mode mode;
        int16_t width, height;
        byte_string sent;
    };
    const Case cases[] = {
        {rfb::display_mode::vga256, 320, 200, "\x05\x04\x01\x3F\x00\xC7"s},  // (319, 199)
        {rfb::display_mode::vga16, 640, 480, "\x05\x04\x02\x7F\x01\xDF"s},   // (639, 479)
        {rfb::display_mode::text, 80, 50, "\x05\x04\x00\x4F\x00\x31"s},      // (79, 49)
    };
    pc::install_mouse_driver(machine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        session().input.mouse = {};
        machine.pointer() = {0.5, 0.5, 0};
        show(c.mode, c.width, c.height, static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height));
        ASSERT_NE(input::mouse_reset(session()), 0);
        input::mouse_set_range(session(), static_cast<int16_t>(2 * c.width), c.height);
        input::mouse_step(session());
        driver.clear_records();
        machine.pointer() = {1.0, 1.0, 0x02};
        input::mouse_step(session());
        EXPECT_EQ(writes(), std::vector<byte_string>{c.sent});
    }
}

// Panned, the same screen cell names another desktop pixel; and a pointer moved to an edge and left
// there moves the view, a step at a time, sending where it then points.
TEST_F(MouseTest, ThePointerFollowsTheViewAndMovesItFromAnEdge) {
    show(rfb::display_mode::vga256, 320, 200, 1024, 768);
    mouse.set_state(0, 100, 50);
    input::mouse_step(session());
    driver.clear_records();
    ASSERT_TRUE(rfb::pan_view(session(), 100, 100));
    const rfb::desktop_point origin = session().view.origin;
    mouse.set_state(0, 101, 50);  // cell (50, 50)
    driver.clear_records();
    input::mouse_step(session());
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes()[0], "\x05\x00"s + u16(origin.x + 50) + u16(origin.y + 50));

    // To the right edge, and resting there: the view moves right by an eighth a step.
    mouse.set_state(0, 640, 50);
    driver.clear_records();
    input::mouse_step(session());
    EXPECT_EQ(session().view.origin.x, origin.x + 40);
    clock.set_ticks_per_reading(3);  // a tenth of a second and more between looks at the clock
    for (int i = 0; i < 100; ++i) input::mouse_step(session());
    EXPECT_EQ(session().view.origin.x, 1024 - 320) << "until the desktop's edge";
    EXPECT_EQ(session().view.origin.y, origin.y);
    const std::vector<byte_string> sent = writes();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "\x05\x00"s + u16(1023) + u16(origin.y + 50)) << "the last pixel, under the pointer";
}

// Untouched since the session began, a pointer in a corner moves nothing (the bottom right one,
// towards which the view could move).
TEST_F(MouseTest, APointerThatNeverMovedMovesNoView) {
    show(rfb::display_mode::vga256, 320, 200, 1024, 768);
    mouse.set_state(0, 640, 200);
    clock.set_ticks_per_reading(3);
    for (int i = 0; i < 10; ++i) input::mouse_step(session());
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{0, 0}));
}

}  // namespace
