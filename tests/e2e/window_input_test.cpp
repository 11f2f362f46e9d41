// Keys typed and the pointer moved in the window reach the server as KeyEvents and PointerEvents.

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct KeyCase {
    std::vector<std::string> xdotool;
    std::vector<std::string> events;  // the server's log lines, in order
};

class WindowInputTest : public test_support::WindowSession {
protected:
    // Types each case and waits for its events; then every KeyEvent the server got must be these,
    // in order: nothing doubled by a text and a key event of one press, nothing sent for a key
    // that should send nothing.
    void type_and_expect(const std::vector<KeyCase>& cases) {
        std::vector<std::string> all_events;
        size_t next = 0;
        for (const KeyCase& key : cases) {
            SCOPED_TRACE(key.xdotool.back());
            ASSERT_NO_FATAL_FAILURE(xdotool(key.xdotool));
            for (const std::string& event : key.events) ASSERT_NO_FATAL_FAILURE(expect_server_line(event, next));
            all_events.insert(all_events.end(), key.events.begin(), key.events.end());
        }
        std::vector<std::string> key_events;
        for (const std::string& line : server_->lines()) {
            if (line.rfind("KEY ", 0) == 0) key_events.push_back(line);
        }
        EXPECT_EQ(key_events, all_events);
    }
};

std::vector<std::string> press_and_release(const std::string& keysym) {
    return {"KEY down=1 keysym=" + keysym, "KEY down=0 keysym=" + keysym};
}

std::vector<std::string> wrapped_in(const std::string& modifier, const std::string& keysym) {
    return {"KEY down=1 keysym=" + modifier, "KEY down=1 keysym=" + keysym, "KEY down=0 keysym=" + keysym,
            "KEY down=0 keysym=" + modifier};
}
const std::string left_alt = "0xffe9";
const std::string left_shift = "0xffe1";
const std::string left_super = "0xffeb";

// A key typed with modifiers held: the modifiers it must arrive among.
struct HeldCase {
    std::vector<std::string> xdotool;
    std::vector<std::string> modifiers;  // keysyms, in the order the client presses them
    std::string keysym;                  // empty: nothing at all is sent
};
const std::string left_control = "0xffe3";

TEST_F(WindowInputTest, KeysArriveAsKeyEventsOncePerPress) {
    ASSERT_NO_FATAL_FAILURE(start_in_main_loop());
    type_and_expect({
        {{"type", "a"}, press_and_release("0x61")},
        {{"type", "A"}, wrapped_in(left_shift, "0x41")},  // typed with Shift, which goes with it
        {{"key", "Return"}, press_and_release("0xff0d")},
        {{"key", "BackSpace"}, press_and_release("0xff08")},
        {{"key", "Escape"}, press_and_release("0xff1b")},  // in the main loop it is only a key
        {{"key", "Up"}, press_and_release("0xff52")},
        {{"key", "Delete"}, press_and_release("0xffff")},
        {{"key", "ctrl+a"}, wrapped_in(left_control, "0x61")},  // the control code 1
        {{"key", "alt+x"}, wrapped_in(left_alt, "0x78")},
        {{"key", "alt+Tab"}, wrapped_in(left_alt, "0xff09")},  // taken by the program, not a switch
        {{"type", "z"}, press_and_release("0x7a")},
    });
}

// Keys typed with modifiers held reach the server with those modifiers pressed before them and
// released after them (in the order the user let go of them); a modifier tapped alone sends
// nothing.
TEST_F(WindowInputTest, ModifiersArriveHeldAroundTheirKeys) {
    ASSERT_NO_FATAL_FAILURE(start_in_main_loop());
    const std::vector<HeldCase> cases = {
        {{"key", "shift+Up"}, {left_shift}, "0xff52"},
        {{"key", "ctrl+Left"}, {left_control}, "0xff51"},
        {{"key", "shift+F1"}, {left_shift}, "0xffbe"},
        {{"key", "shift+Insert"}, {left_shift}, "0xff63"},
        {{"key", "ctrl+alt+t"}, {left_control, left_alt}, "0x74"},
        {{"key", "ctrl+alt+Delete"}, {left_control, left_alt}, "0xffff"},
        {{"key", "ctrl+shift+a"}, {left_shift, left_control}, "0x41"},
        {{"key", "ctrl+Return"}, {left_control}, "0xff0d"},
        {{"key", "ctrl+space"}, {left_control}, "0x20"},
        {{"key", "ctrl+1"}, {left_control}, "0x31"},
        {{"key", "ctrl+slash"}, {left_control}, "0x2f"},
        {{"key", "super+e"}, {left_super}, "0x65"},
        {{"key", "Shift_L"}, {}, ""},  // tapped alone
        {{"key", "Control_L"}, {}, ""},
        {{"type", "z"}, {}, "0x7a"},
    };
    size_t next = 0;
    size_t events = 0;
    for (const HeldCase& key : cases) {
        SCOPED_TRACE(key.xdotool.back());
        ASSERT_NO_FATAL_FAILURE(xdotool(key.xdotool));
        if (key.keysym.empty()) continue;
        for (const std::string& modifier : key.modifiers) {
            ASSERT_NO_FATAL_FAILURE(expect_server_line("KEY down=1 keysym=" + modifier, next));
        }
        ASSERT_NO_FATAL_FAILURE(expect_server_line("KEY down=1 keysym=" + key.keysym, next));
        ASSERT_NO_FATAL_FAILURE(expect_server_line("KEY down=0 keysym=" + key.keysym, next));
        size_t after_releases = next;
        for (const std::string& modifier : key.modifiers) {
            size_t at = next;
            ASSERT_NO_FATAL_FAILURE(expect_server_line("KEY down=0 keysym=" + modifier, at));
            after_releases = std::max(after_releases, at);
        }
        next = after_releases;
        events += 2 + 2 * key.modifiers.size();
    }
    size_t key_events = 0;
    for (const std::string& line : server_->lines()) key_events += line.rfind("KEY ", 0) == 0;
    EXPECT_EQ(key_events, events) << "nothing else, nothing for the lone modifiers" << problem_report();
}

// The wheel as buttons 4 and 5, a press and a release a notch; clicks with no time between press
// and release (a touchpad's taps, xdotool's) all arrive; a Shift+click has Shift held around it.
TEST_F(WindowInputTest, WheelQuickClicksAndShiftClickArrive) {
    ASSERT_NO_FATAL_FAILURE(start_in_main_loop());
    const size_t lines_at_start = server_->lines().size();  // the PointerEvents of the start's moves
    const test_support::PictureArea area = test_support::picture_area(window_width_, window_height_);
    ASSERT_NO_FATAL_FAILURE(move_pointer(area.x + area.width / 4, area.y + area.height / 2));
    size_t next = 0;
    ASSERT_NO_FATAL_FAILURE(expect_server_line("POINTER buttons=0 x=80 y=100", next));
    ASSERT_NO_FATAL_FAILURE(xdotool({"click", "4"}));
    ASSERT_NO_FATAL_FAILURE(expect_server_line("POINTER buttons=8 x=80 y=100", next));
    ASSERT_NO_FATAL_FAILURE(expect_server_line("POINTER buttons=0 x=80 y=100", next));
    ASSERT_NO_FATAL_FAILURE(xdotool({"click", "5"}));
    ASSERT_NO_FATAL_FAILURE(expect_server_line("POINTER buttons=16 x=80 y=100", next));
    ASSERT_NO_FATAL_FAILURE(expect_server_line("POINTER buttons=0 x=80 y=100", next));

    std::vector<std::string> clicks;
    for (int i = 0; i < 10; ++i) clicks.insert(clicks.end(), {"mousedown", "1", "mouseup", "1"});
    ASSERT_NO_FATAL_FAILURE(xdotool(clicks));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(expect_server_line("POINTER buttons=1 x=80 y=100", next));
        ASSERT_NO_FATAL_FAILURE(expect_server_line("POINTER buttons=0 x=80 y=100", next));
    }

    ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "shift", "click", "1", "keyup", "shift"}));
    for (const char* line : {"KEY down=1 keysym=0xffe1", "POINTER buttons=1 x=80 y=100", "POINTER buttons=0 x=80 y=100",
                             "KEY down=0 keysym=0xffe1"}) {
        ASSERT_NO_FATAL_FAILURE(expect_server_line(line, next));
    }
    ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "ctrl", "click", "3", "keyup", "ctrl"}));
    for (const char* line : {"KEY down=1 keysym=0xffe3", "POINTER buttons=4 x=80 y=100", "POINTER buttons=0 x=80 y=100",
                             "KEY down=0 keysym=0xffe3"}) {
        ASSERT_NO_FATAL_FAILURE(expect_server_line(line, next));
    }
    size_t pointer_events = 0;
    const std::vector<std::string> lines = server_->lines();
    for (size_t i = lines_at_start; i < lines.size(); ++i) pointer_events += lines[i].rfind("POINTER ", 0) == 0;
    EXPECT_EQ(pointer_events, 1u + 4u + 20u + 2u + 2u) << "nothing doubled" << problem_report();
}

// Typed characters come as the layout gives them, AltGr and dead keys included, and reach the
// server as the code page 437 character's keysym.
TEST_F(WindowInputTest, TypedTextFollowsTheKeyboardLayout) {
    ASSERT_NO_FATAL_FAILURE(start_in_main_loop("de"));
    type_and_expect({
        {{"type", "z"}, press_and_release("0x7a")},  // where a US keyboard has y
        {{"type", "ü"}, press_and_release("0xfc")},
        {{"type", "ß"}, press_and_release("0xdf")},
        {{"type", "@"}, press_and_release("0x40")},  // AltGr+Q, not Alt+Q
        {{"key", "ISO_Level3_Shift+e"}, {}},         // the euro sign: code page 437 has none
        {{"key", "dead_circumflex", "a"}, press_and_release("0xe2")},
        {{"key", "alt+z"}, wrapped_in(left_alt, "0x7a")},
    });
}

TEST_F(WindowInputTest, PointerArrivesAsPointerEventsAtItsPlace) {
    ASSERT_NO_FATAL_FAILURE(start_in_main_loop());
    // The window is at least 640x480; its 4:3 picture maps onto the driver's 0..640 by 0..200,
    // the client halves the horizontal position to a screen cell and sends the desktop pixel drawn
    // there: at the start position cell (c, r) shows server pixel (c, r), inside the
    // 320x200 desktop (the screen's size, so a pointer at an edge moves no view).
    const test_support::PictureArea area = test_support::picture_area(window_width_, window_height_);
    const int left = area.x;
    const int top = area.y;
    const int right = area.x + area.width - 1;
    const int bottom = area.y + area.height - 1;
    const int quarter = area.x + area.width / 4;    // 160 of 640: driver 160.25 -> 160, cell 80, sent 80
    const int middle = area.y + area.height / 2;    // 240 of 480: 100.2 -> 100, sent 100
    struct PointerCase {
        std::vector<std::string> xdotool;
        std::string event;
    };
    const std::string window = std::to_string(window_);
    auto to = [&](int x, int y) {
        return std::vector<std::string>{"mousemove", "--window", window, std::to_string(x), std::to_string(y)};
    };
    const std::vector<PointerCase> cases = {
        {to(left, top), "POINTER buttons=0 x=0 y=0"},  // the desktop's first pixel
        {to(right, bottom), "POINTER buttons=0 x=319 y=199"},  // its last
        {to(quarter, middle), "POINTER buttons=0 x=80 y=100"},
        {{"mousedown", "3"}, "POINTER buttons=4 x=80 y=100"},  // right: bit 2 of the RFB mask
        {{"mouseup", "3"}, "POINTER buttons=0 x=80 y=100"},
        {{"mousedown", "2"}, "POINTER buttons=2 x=80 y=100"},  // middle: bit 1
        {{"mouseup", "2"}, "POINTER buttons=0 x=80 y=100"},
        {{"mousedown", "1"}, "POINTER buttons=1 x=80 y=100"},
        {to(right, top), "POINTER buttons=1 x=319 y=0"},  // dragged with the left button
        {{"mouseup", "1"}, "POINTER buttons=0 x=319 y=0"},
    };
    size_t next = 0;
    for (const PointerCase& pointer : cases) {
        SCOPED_TRACE(pointer.event);
        ASSERT_NO_FATAL_FAILURE(xdotool(pointer.xdotool));
        ASSERT_NO_FATAL_FAILURE(expect_server_line(pointer.event, next));
    }
}

}  // namespace

#endif
