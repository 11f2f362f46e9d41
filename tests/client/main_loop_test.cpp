// The session loop over the scripted driver: one read a pass, one message dispatched, the input
// poll after it, and the ways the session ends.

#include "client/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rfb/receive_buffer.h"
#include "server_messages.h"
#include "support/farewell_text.h"
#include "transport/transport.h"

namespace {

using namespace test_messages;

using test_support::farewell_rows;

class MainLoop : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        use_mode(rfb::display_mode::vga256);
    }
    std::optional<int> run() { return run_to_end([&] { client::main_loop(program(), session()); }); }
    // Positions in the record of driver calls.
    std::vector<size_t> positions_of(uint16_t function_word) const {
        std::vector<size_t> found;
        for (size_t i = 0; i < driver.calls().size(); ++i)
            if (driver.calls()[i].in.ax == function_word) found.push_back(i);
        return found;
    }
};

TEST_F(MainLoop, BellAloneBeepsOnce) {
    driver.deliver(bell);
    EXPECT_EQ(run(), script_used_up);
    EXPECT_EQ(machine.beeps(), 1u);
    EXPECT_TRUE(session().receive_buffer.empty());
}

TEST_F(MainLoop, AnUpdateIsDrawnWholeBeforeTheInputPollRuns) {
    driver.deliver_in_chunks(update(0, 0, 50, 20, pattern(1000)), 100);
    EXPECT_EQ(run(), script_used_up);
    EXPECT_EQ(pixel(49, 19), static_cast<uint8_t>(pattern(1000)[999]));
    ASSERT_EQ(writes(), std::vector<byte_string>{incremental_request(320, 200)});
    // Nothing but the handler's reads between the first read and its request.
    const size_t request = positions_of(transport::fn_write).front();
    EXPECT_GT(positions_of(transport::fn_poll).front(), request);
}

// One message a pass: the input poll runs between two messages that came in one read. A poll that
// finds the connection gone ends the session before the second; one that finds it up lets the
// second be handled on the next pass, although that pass's read brings nothing.
TEST_F(MainLoop, TwoBellsInOneReadBeepOnTwoPasses) {
    struct Case {
        std::initializer_list<int> states;
        unsigned beeps;
    };
    for (const Case c :
         {Case{{transport::state_peer_closed}, 1}, Case{{4, transport::state_peer_closed}, 2}}) {
        SCOPED_TRACE(std::to_string(c.beeps) + " beeps");
        const unsigned before = machine.beeps();
        session().receive_buffer.clear();
        session().zrle_stream = {};
        driver.deliver(bell + bell);
        driver.queue_states(c.states);
        EXPECT_EQ(run(), exit_normal);
        EXPECT_EQ(machine.beeps() - before, c.beeps);
    }
}

// Mended: a message that came whole behind another is handled without waiting for more traffic,
// which a server that waits for our next request would never send.
TEST_F(MainLoop, MessagesBehindTheFirstAreHandledWithoutFurtherReads) {
    driver.deliver(bell + colour_map(5, {{0xFF00, 0x8000, 0}}) + update(5, 0, 1, 1, bytes({5})));
    EXPECT_EQ(run(), script_used_up);
    EXPECT_EQ(machine.beeps(), 1u);
    EXPECT_EQ(machine.vga().palette()[5], (pc::Rgb6{63, 32, 0}));
    EXPECT_EQ(pixel(5, 0), 5);
    ASSERT_EQ(writes(), std::vector<byte_string>{incremental_request(320, 200)});
    // The Bell's pass polled before the colour map was handled.
    EXPECT_LT(positions_of(transport::fn_poll).front(), positions_of(transport::fn_write).front());
}

// Mended: ServerCutText is consumed exactly, its text dropped as it arrives however long it is.
TEST_F(MainLoop, CutTextIsSkippedExactly) {
    // Each text followed by a Bell that only an exact count of its bytes finds.
    for (const uint32_t length : {0u, 5u, 100000u}) {
        const byte_string message = cut_text_header(length) + byte_string(length, '\x02');
        driver.deliver(message.substr(0, 6));  // the header in two reads
        driver.deliver_in_chunks(message.substr(6) + bell, 4000);
    }
    EXPECT_EQ(run(), script_used_up);
    EXPECT_EQ(machine.beeps(), 3u);
    EXPECT_LT(session().receive_buffer.capacity(), 3u * 4096);
}

// Mended: a server that sends faster than the session handles its messages (Bells, or an update of
// many small rectangles, sent without waiting for requests) is held back by the connection instead
// of filling memory. The reads made whether or not bytes are missing (the loop's own, the first of
// every rectangle) stop while plenty is buffered; without that, each would read ahead 4096 bytes
// for a message of a few.
TEST_F(MainLoop, AFloodOfSmallMessagesIsReadOnlyAsFastAsItIsHandled) {
    byte_string small_rectangles = update_header(40000);
    for (int i = 0; i < 40000; ++i) small_rectangles += rectangle(i % 300 + 1, 0, 1, 1, bytes({7}));
    struct Case {
        const char* name;
        byte_string flood;
    };
    for (const Case& c : {Case{"bells", byte_string(250000, '\x02')}, Case{"small rectangles", small_rectangles}}) {
        SCOPED_TRACE(c.name);
        start_afresh();
        use_mode(rfb::display_mode::vga256);
        driver.deliver_in_chunks(c.flood, 4096);
        driver.set_state_when_drained(transport::state_peer_closed);
        EXPECT_EQ(run(), exit_normal);
        // The storage holds what is buffered and what was consumed since it was last compacted.
        EXPECT_LT(session().receive_buffer.capacity(), 128u * 1024);
    }
}

// Mended: handling messages that were received a while ago is work, not waiting. A pass that
// handles a buffered message does not release its time slice (a burst of Bells here; cut texts
// and colour maps alike): a sleep on each would handle a backlog at the pace of the idle sleeps.
TEST_F(MainLoop, ABacklogOfBufferedMessagesIsHandledWithoutIdling) {
    driver.deliver(bell + bell + bell);
    // Passes 1 to 3 handle a Bell each and read a key; pass 4 finds nothing to do, idles once and
    // finds the connection closed.
    driver.queue_states({4, 4, 4, transport::state_peer_closed});
    const uint64_t idle_before = machine.idle_passes();
    EXPECT_EQ(run(), exit_normal);
    EXPECT_EQ(machine.beeps(), 3u);
    EXPECT_EQ(machine.idle_passes(), idle_before + 1);
}

// Keys typed together go out on consecutive passes: a pass that takes one key while more wait is
// not idle, so none of them waits for a sleep to end.
TEST_F(MainLoop, WaitingKeysAllGoOutBeforeTheLoopIdles) {
    type("abc");
    size_t writes_at_first_idle = 0;
    bool idled = false;
    driver.set_when_empty([&] {
        if (!idled && machine.idle_passes() > 0) {
            idled = true;
            writes_at_first_idle = writes().size();
        }
    });
    EXPECT_EQ(run(), script_used_up);
    EXPECT_TRUE(idled);
    EXPECT_EQ(writes_at_first_idle, writes().size()) << "a key went out only after a sleep";
    EXPECT_FALSE(writes().empty());
}

// Mended: a type with no handler ends the session with a reason instead of jamming the loop.
TEST_F(MainLoop, UnknownMessageTypeEndsTheSessionWithAReason) {
    driver.deliver(bell + "\x04" + "more");
    EXPECT_EQ(run(), exit_failure);
    EXPECT_TRUE(last_end().unasked);
    EXPECT_EQ(machine.beeps(), 1u);
    EXPECT_EQ(driver.count_of(transport::fn_close), 1u);
    std::vector<std::string> expected = farewell_rows;
    expected.push_back("The server sent message type 4, which this client does not know.");
    EXPECT_EQ(text_rows(), expected);
    EXPECT_EQ(machine.vga().mode(), pc::VideoMode::text);
    EXPECT_EQ(machine.text().rows(), 25);
}

// Mended: a connection that ends inside any message ends the session through the farewell, with
// nothing asked for and the connection closed once.
TEST_F(MainLoop, ConnectionEndingInsideAMessageEndsWithTheFarewell) {
    struct Case {
        const char* name;
        byte_string bytes;
    };
    const std::vector<Case> cases = {
        {"update header", update_header(1).substr(0, 3)},
        {"rectangle header", update_header(1) + rectangle(0, 0, 2, 2, "").substr(0, 10)},
        {"pixels", update(1, 0, 20, 20, pattern(150))},
        {"colour map entries", colour_map(0, {{1, 2, 3}, {4, 5, 6}}).substr(0, 14)},
        {"cut text", cut_text_header(50) + "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session().receive_buffer.clear();
        session().zrle_stream = {};
        driver.clear_records();
        driver.deliver_in_chunks(c.bytes, 7);
        driver.set_state_when_drained(transport::state_peer_closed);
        EXPECT_EQ(run(), exit_normal);
        EXPECT_TRUE(writes().empty());
        EXPECT_EQ(driver.count_of(transport::fn_close), 1u);
        EXPECT_EQ(text_rows(), farewell_rows);
    }
}

}  // namespace
