// F8, the viewer's own key: F8 and the key after it do a viewer action and never reach the server,
// each action as the input poll carries it out; and the snapshot file's name.

#include "input/viewer_actions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/session.h"
#include "input/poll_input.h"
#include "pc/keyboard.h"
#include "rfb/view.h"
#include "server_messages.h"
#include "support/farewell_text.h"

namespace {

using namespace test_messages;
using pc::KeyCode;
using pc::TypedKey;
namespace mod = pc::modifier_key;

// Drives the input poll with queued keys and checks what each F8 pair leaves behind: the view's
// origin, the exact messages written for the server, the beeps, the exit status or the files on
// disk. The fixture sets up a desktop larger than the 320 x 200 view, f8_then() queues the two
// keys and polls for them, and key_event() and request() build the expected bytes. The last test
// calls the naming function directly, with a fixed time and a pretend set of taken names.
const KeyCode f8 = KeyCode::extended(66);

// Eight bytes: type 4, the down flag, two of padding, then the keysym.
byte_string key_event(bool down, uint32_t keysym) {
    return byte_string{4, static_cast<char>(down), 0, 0} + u32(keysym);
}
byte_string request(bool incremental, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return byte_string{'\x03', static_cast<char>(incremental ? 1 : 0)} + u16(x) + u16(y) + u16(w) + u16(h);
}

class ViewerActions : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        use_mode(rfb::display_mode::vga256);
        session().desktop_width = 1024;
        session().desktop_height = 768;
    }
    // F8 and then `key`, each taken by a pass of the input poll.
    std::optional<int> f8_then(TypedKey key) {
        push_key(f8);
        push_key(key);
        return run_to_end([&] {
            input::poll_input(session());
            input::poll_input(session());
        });
    }
};

TEST_F(ViewerActions, TheArrowsMoveTheViewAndNothingGoesToTheServerButRequests) {
    struct Case {
        KeyCode key;
        rfb::desktop_point origin;  // from the start's (0, 0), held inside the desktop
    };
    const Case cases[] = {
        {KeyCode::extended(77), {40, 0}},     // right: an eighth of 320
        {KeyCode::extended(80), {0, 25}},     // down: an eighth of 200
        {KeyCode::extended(116), {320, 0}},   // Ctrl+Right: a whole screen
        {KeyCode::extended(81), {0, 200}},    // PgDn: a whole screen down
        {KeyCode::extended(75), {0, 0}},      // left: at the desktop's edge already (a beep)
    };
    for (const Case& c : cases) {
        start_afresh();
        SetUp();
        EXPECT_EQ(f8_then(c.key), std::nullopt);
        EXPECT_EQ(session().view.origin, c.origin) << c.key;
        for (const byte_string& w : writes()) EXPECT_EQ(w[0], '\x03') << "only update requests";
    }
    // Home: back to the start, which asks for the start area again.
    ASSERT_TRUE(rfb::pan_view(session(), 100, 100));
    driver.clear_records();
    EXPECT_EQ(f8_then(KeyCode::extended(71)), std::nullopt);
    EXPECT_EQ(session().view.origin, (rfb::desktop_point{0, 0}));
    EXPECT_EQ(writes(), std::vector<byte_string>{request(false, 0, 0, 320, 200)});
}

TEST_F(ViewerActions, KeysForTheServerAndTheOtherActions) {
    struct Case {
        const char* name;
        TypedKey key;
        std::vector<byte_string> sent;
        unsigned beeps;
    };
    const Case cases[] = {
        {"F8 F8 sends F8", f8, {key_event(true, 0xFFC5), key_event(false, 0xFFC5)}, 0},
        {"F8 x sends nothing and beeps", KeyCode::of_character('x'), {}, 1},
        {"F8 Escape too", KeyCode::of_character(27), {}, 1},
        {"F8 c: Ctrl+Alt+Del",
         KeyCode::of_character('c'),
         {key_event(true, 0xFFE3), key_event(true, 0xFFE9), key_event(true, 0xFFFF), key_event(false, 0xFFFF),
          key_event(false, 0xFFE9), key_event(false, 0xFFE3)},
         0},
        {"F8 r asks for the whole view again", KeyCode::of_character('r'), {request(false, 0, 0, 320, 200)}, 0},
        {"F8 v without a clipboard to read beeps", KeyCode::of_character('v'), {}, 1},
        {"F8 f where the frontend has no full screen beeps", KeyCode::of_character('f'), {}, 1},
        // The modifiers typed with the key after F8 are the viewer's too.
        {"Shift with the key after F8 is never sent", TypedKey{KeyCode::of_character('R'), mod::left_shift},
         {request(false, 0, 0, 320, 200)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        SetUp();
        const unsigned before = machine.beeps();
        EXPECT_EQ(f8_then(c.key), std::nullopt);
        EXPECT_EQ(messages_written(), c.sent);
        EXPECT_EQ(machine.beeps() - before, c.beeps);
    }
}

// Where the frontend has full screen (the window), F8 f turns it on and off, quietly, and tells
// the server nothing.
TEST_F(ViewerActions, FTogglesFullScreenWhereTheFrontendHasIt) {
    offer_full_screen(true);
    EXPECT_EQ(f8_then(KeyCode::of_character('f')), std::nullopt);
    EXPECT_EQ(f8_then(KeyCode::of_character('F')), std::nullopt);
    EXPECT_EQ(full_screen_toggles(), 2);
    EXPECT_EQ(machine.beeps(), 0u);
    EXPECT_TRUE(writes().empty());
}

TEST_F(ViewerActions, SSwitchesToTheOverviewAndBackAndQEnds) {
    EXPECT_EQ(f8_then(KeyCode::of_character('s')), std::nullopt);
    EXPECT_TRUE(session().view.overview);
    EXPECT_EQ(writes().back(), request(false, 0, 0, 1024, 768));
    EXPECT_EQ(f8_then(KeyCode::of_character('S')), std::nullopt);
    EXPECT_FALSE(session().view.overview);

    EXPECT_EQ(f8_then(KeyCode::of_character('q')), exit_normal);
    EXPECT_EQ(text_rows(), test_support::farewell_rows);
}

TEST_F(ViewerActions, PWritesASnapshotUnderAFreeName) {
    // A writable array, because mkdtemp puts the real name over the X's.
    char folder_template[] = "/tmp/tavrel-f8p-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::filesystem::path folder = folder_template;
    const std::filesystem::path previous = std::filesystem::current_path();
    // The snapshots land in the current directory, so the test moves into an empty one.
    std::filesystem::current_path(folder);
    const unsigned before = machine.beeps();
    EXPECT_EQ(f8_then(KeyCode::of_character('p')), std::nullopt);
    // Within the same second the second name needs a suffix, otherwise the time differs; the
    // checks below hold either way.
    EXPECT_EQ(f8_then(KeyCode::of_character('p')), std::nullopt);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    // Restored and removed before the ASSERT below, which would return early and leave both
    // undone.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) {
        EXPECT_TRUE(name.starts_with("tavrel-") && name.ends_with(".png")) << name;
    }
    EXPECT_EQ(machine.beeps() - before, 2u) << "a beep once each is written";
    EXPECT_TRUE(writes().empty());
}

TEST(SnapshotFileName, TakesTheTimeAndTheFirstFreeSuffix) {
    const platform::date_time when{2026, 12, 24, 9, 5, 7};
    // Static, so the lambda can use it without a capture; it outlives the test, hence the clear()
    // before the first check.
    static std::set<std::string> taken;
    const auto exists = [](const std::string& name) { return taken.count(name) != 0; };
    taken.clear();
    EXPECT_EQ(input::snapshot_file_name(when, exists), "tavrel-20261224-090507.png");
    // Suffixes begin at -2, so with the plain name and -2 taken the next is -3.
    taken = {"tavrel-20261224-090507.png", "tavrel-20261224-090507-2.png"};
    EXPECT_EQ(input::snapshot_file_name(when, exists), "tavrel-20261224-090507-3.png");
    taken = {"tavrel-20261224-090507-2.png"};
    EXPECT_EQ(input::snapshot_file_name(when, exists), "tavrel-20261224-090507.png") << "the first free name";
}

}  // namespace
