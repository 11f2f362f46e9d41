// The clipboard both ways: ServerCutText (Latin-1) offered to the local clipboard in UTF-8, each new
// text once, a text beyond 1 MiB consumed and dropped; the local clipboard (F8 v) and a paste sent
// as ClientCutText in Latin-1, lines ended by LF, at most 1 MiB, in pieces the driver takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/main_loop.h"
#include "input/poll_input.h"
#include "rfb/cut_text.h"
#include "server_messages.h"
#include "transport/transport.h"

namespace {

using namespace test_messages;

// The length field counts the Latin-1 bytes themselves, so an empty text is a bare header with
// length 0.
byte_string server_cut_text(const byte_string& latin1) {
    return cut_text_header(static_cast<uint32_t>(latin1.size())) + latin1;
}
// Type 6 and three padding bytes, then the length and the text. The braces matter: a string
// literal given to byte_string would end at its first 0 byte.
byte_string client_cut_text(const byte_string& latin1) {
    return byte_string{'\x06', '\0', '\0', '\0'} + u32(static_cast<uint32_t>(latin1.size())) + latin1;
}

class Clipboard : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        use_mode(rfb::display_mode::vga256);
    }
    // What the client wrote that was not an update request, joined: its other messages.
    byte_string sent_besides_requests() const {
        byte_string sent;
        for (const byte_string& w : writes()) {
            // Both the type byte and the length are tested, because a long text is written in
            // several pieces and one of them could begin with byte 3. Joining what remains makes
            // the result independent of where the pieces were cut.
            if (w.size() > 0 && w[0] == '\x03' && w.size() == 10) continue;
            sent += w;
        }
        return sent;
    }
    // The input poll's passes, as many as it takes for F8 and its action.
    std::optional<int> poll_twice() {
        return run_to_end([&] {
            input::poll_input(session());
            input::poll_input(session());
        });
    }
};

TEST_F(Clipboard, EachNewServerTextIsOfferedOnceInUtf8) {
    const byte_string first = "caf\xe9 \x01\x1b[2J\xff\n";
    driver.deliver(server_cut_text(first) + server_cut_text(first));  // x11vnc repeats itself
    // A text is compared only with the one just before it, so the first text is offered again
    // after "other", and an empty text counts as new too. Five messages thus give four offers.
    driver.deliver(server_cut_text("other") + server_cut_text(first) + server_cut_text("") + bell);
    EXPECT_EQ(run_to_end([&] { client::main_loop(program(), session()); }), script_used_up);
    EXPECT_EQ(offered_clipboard(),
              (std::vector<std::string>{"caf\xc3\xa9 \x01\x1b[2J\xc3\xbf\n", "other", "caf\xc3\xa9 \x01\x1b[2J\xc3\xbf\n", ""}));
    EXPECT_EQ(machine.beeps(), 1u) << "the Bell behind them was found";
}

TEST_F(Clipboard, AServerTextBeyondAMebibyteIsConsumedAndNotOffered) {
    // Exactly the limit is still accepted. The texts around it are twice the limit, and twice the
    // limit plus one byte; if either were consumed by a wrong count, "after" and the Bell would
    // not be found.
    const byte_string longest(rfb::longest_cut_text, 'a');
    const byte_string too_long = byte_string(2 * rfb::longest_cut_text, 'b');
    driver.deliver_in_chunks(server_cut_text(too_long) + server_cut_text(longest) + server_cut_text(too_long + "c") +
                                 server_cut_text("after") + bell,
                             4096);
    EXPECT_EQ(run_to_end([&] { client::main_loop(program(), session()); }), script_used_up);
    ASSERT_EQ(offered_clipboard().size(), 2u);
    EXPECT_EQ(offered_clipboard()[0], longest);
    EXPECT_EQ(offered_clipboard()[1], "after");
    EXPECT_EQ(machine.beeps(), 1u);
    EXPECT_LT(session().receive_buffer.capacity(), 64u * 1024) << "dropped as it came, never held whole";
}

TEST_F(Clipboard, F8VSendsTheLocalClipboardInLatin1WithLfLineEnds) {
    struct Case {
        const char* name;
        std::string local;
        byte_string sent;
    };
    // Each character without a Latin-1 byte gives one '?', whatever its length in UTF-8: the first
    // text shrinks from 16 bytes to 10, and the length sent must be that 10. In the last case the
    // literal is split so that 'b' is not read as another hex digit of the escape.
    const Case cases[] = {
        {"Latin-1 characters as their bytes, others as '?'", "na\xc3\xafve \xe2\x82\xac \xf0\x9f\x98\x80!",
         "na\xefve ? ?!"},
        {"CR LF and a lone CR become LF", "one\r\ntwo\rthree\n", "one\ntwo\nthree\n"},
        {"a broken sequence is '?'", "a\xc3" "b", "a?b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_afresh();
        use_mode(rfb::display_mode::vga256);
        set_local_clipboard(c.local);
        push_extended(66);  // F8
        push_character('v');
        EXPECT_EQ(poll_twice(), std::nullopt);
        EXPECT_EQ(sent_besides_requests(), client_cut_text(c.sent));
        EXPECT_EQ(machine.beeps(), 0u);
    }
}

TEST_F(Clipboard, ALongTextGoesInPiecesTheDriverTakesAndStopsAtAMebibyte) {
    // With its 8-byte header, the 10000-byte text needs at least three writes of up to 4096 bytes.
    // The other length is five bytes over the limit.
    for (const size_t length : {size_t{10000}, rfb::longest_cut_text + 5}) {
        SCOPED_TRACE(length);
        start_afresh();
        use_mode(rfb::display_mode::vga256);
        set_local_clipboard(std::string(length, 'x'));
        push_extended(66);
        push_character('v');
        EXPECT_EQ(poll_twice(), std::nullopt);
        // tcp_write cuts anything beyond the area without telling its caller, so a larger piece
        // would lose text.
        for (const byte_string& w : writes()) EXPECT_LE(w.size(), transport::area_size);
        // The header must announce the shortened length; otherwise the server would take the next
        // five bytes sent as text.
        EXPECT_EQ(sent_besides_requests(), client_cut_text(byte_string(std::min(length, rfb::longest_cut_text), 'x')));
    }
}

TEST_F(Clipboard, APasteGoesAsClientCutTextNotAsKeys) {
    machine.queue_paste("first");
    machine.queue_paste("pasted \xc3\xa9\r\x1b[A\r");  // only the newest counts
    EXPECT_EQ(run_to_end([&] { input::poll_input(session()); }), std::nullopt);
    EXPECT_EQ(sent_besides_requests(), client_cut_text("pasted \xe9\n\x1b[A\n"));
    // The record of writes still holds the first message, so an unchanged result means this pass
    // sent nothing more.
    EXPECT_EQ(run_to_end([&] { input::poll_input(session()); }), std::nullopt);
    EXPECT_EQ(sent_besides_requests(), client_cut_text("pasted \xe9\n\x1b[A\n")) << "sent once";
}

}  // namespace
