// --snapshot in the session: the screen written once the first update has been drawn whole, then
// the farewell; an update cut short, a file that cannot be written, and a server that sends no
// picture within 30 seconds of the request (on a clock the test moves).

#include "client/snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/main_loop.h"
#include "pc/clock.h"
#include "server_messages.h"
#include "support/farewell_text.h"
#include "support/png_picture.h"

namespace {

using namespace test_messages;
using test_support::farewell_rows;

constexpr uint32_t ticks_in_30_s = 547;  // 30 s is 546.4 ticks

class Snapshot : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        use_mode(rfb::display_mode::vga256);
        directory_ = std::filesystem::temp_directory_path() /
                     ("tavrel_snapshot_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
        path_ = (directory_ / "screen.png").string();
        command_line().snapshot_file = path_;
    }
    void TearDown() override {
        std::filesystem::remove_all(directory_);
        SessionFixture::TearDown();
    }
    std::optional<int> run() { return run_to_end([&] { client::main_loop(program(), session()); }); }

    // The clock stands still but for one tick on every read that brings nothing, and after
    // `ticks` of them the read brings `bytes` (when given).
    void deliver_after_ticks(uint32_t ticks, const byte_string& bytes) {
        set_clock_step(0);
        end_when_script_used_up(false);
        start_ = clock.peek();
        driver.set_when_empty([this, ticks, bytes] {
            clock.advance(1);
            if (!bytes.empty() && elapsed_ticks() == ticks) driver.deliver(bytes);
        });
    }
    uint32_t elapsed_ticks() const { return clock.peek() - start_; }

    std::vector<std::string> farewell_and(const std::string& line) const {
        std::vector<std::string> rows = farewell_rows;
        rows.push_back(line);
        return rows;
    }

    std::filesystem::path directory_;
    std::string path_;
    uint32_t start_ = 0;
};

// The colour map that came before the update is in the picture; the screen is saved before the
// farewell clears it, and the session asks for its next update as usual before it ends.
TEST_F(Snapshot, TheFirstWholeUpdateIsSavedThenTheFarewell) {
    driver.deliver(colour_map(5, {{0xFF00, 0x8000, 0}}));
    driver.deliver_in_chunks(update(6, 0, 2, 1, bytes({5, 5})), 9);
    driver.deliver(update(6, 0, 1, 1, bytes({0})));  // never looked at

    EXPECT_EQ(run(), exit_normal);
    EXPECT_FALSE(last_end().unasked);
    EXPECT_EQ(text_rows(), farewell_rows);
    EXPECT_EQ(writes(), std::vector<byte_string>{incremental_request(320, 200)});
    std::string error;
    const std::optional<test_support::PngPicture> picture = test_support::read_png(path_, error);
    ASSERT_TRUE(picture) << error;
    ASSERT_EQ(picture->width, 320);
    ASSERT_EQ(picture->height, 200);
    EXPECT_EQ(picture->at(6, 0), 0xFF8200u) << "colour 5 at column X, row Y";
    EXPECT_EQ(picture->at(7, 0), 0xFF8200u);
    EXPECT_EQ(picture->at(8, 0), 0x000000u);
}

// The connection ending inside the update: no picture of half a screen, the farewell as always.
TEST_F(Snapshot, AnUpdateCutShortIsNoPicture) {
    driver.deliver(update(1, 0, 20, 20, pattern(150)));
    driver.set_state_when_drained(transport::state_peer_closed);
    EXPECT_EQ(run(), exit_normal);
    EXPECT_TRUE(last_end().unasked);
    EXPECT_EQ(text_rows(), farewell_rows);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(Snapshot, AFileThatCannotBeWrittenEndsWithTheReason) {
    command_line().snapshot_file = (directory_ / "missing" / "screen.png").string();
    driver.deliver(update(1, 0, 1, 1, bytes({9})));
    EXPECT_EQ(run(), exit_failure);
    std::vector<std::string> rows = text_rows();
    ASSERT_GT(rows.size(), farewell_rows.size());
    std::string reason;  // a long path takes more than one row
    for (size_t row = farewell_rows.size(); row < rows.size(); ++row) reason += rows[row];
    rows.resize(farewell_rows.size());
    EXPECT_EQ(rows, farewell_rows);
    EXPECT_EQ(reason, "Cannot write the snapshot " + command_line().snapshot_file + ": No such file or directory.");
}

// The wait counts from the start of the session, which is when the full request went out.
TEST_F(Snapshot, APictureJustInsideThirtySecondsIsSaved) {
    deliver_after_ticks(ticks_in_30_s - 2, update(1, 0, 1, 1, bytes({9})));
    EXPECT_EQ(run(), exit_normal);
    EXPECT_EQ(text_rows(), farewell_rows);
    EXPECT_TRUE(std::filesystem::exists(path_));
}

TEST_F(Snapshot, NoPictureWithinThirtySecondsEndsTheSession) {
    deliver_after_ticks(0, {});
    EXPECT_EQ(run(), exit_failure);
    EXPECT_TRUE(last_end().unasked);
    EXPECT_GE(elapsed_ticks(), ticks_in_30_s);
    EXPECT_LE(elapsed_ticks(), ticks_in_30_s + 2) << "ended soon after the 30 seconds";
    EXPECT_EQ(text_rows(), farewell_and("No picture came from the server within 30 seconds."));
    EXPECT_EQ(driver.count_of(transport::fn_close), 1u);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

// Without --snapshot neither an update nor a long wait ends the session.
TEST_F(Snapshot, NotAskedForNothingEnds) {
    command_line().snapshot_file.clear();
    driver.deliver(update(1, 0, 1, 1, bytes({9})));
    set_clock_step(0);
    end_when_script_used_up(false);
    start_ = clock.peek();
    driver.set_when_empty([this] {
        clock.advance(1);
        if (elapsed_ticks() > 3 * ticks_in_30_s) machine.request_end(script_used_up);
    });
    EXPECT_EQ(run(), script_used_up);
    EXPECT_EQ(machine.vga().pixel(1, 0), 9);
}

}  // namespace
