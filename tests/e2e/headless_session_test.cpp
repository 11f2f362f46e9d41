// The built program with --headless, its keys on standard input, against a scripted RFB server on
// 127.0.0.1: the dialogue typed as lines, text mode chosen, keys typed as a terminal sends them,
// and the two ways a session ends, Alt+F10 (as xterm's ESC [ 21 ; 3 ~) and the server closing.
// Standard input stays open throughout, so the end is the session's own and not the end of input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/farewell_text.h"
#include "support/program_process.h"
#include "support/rfb_messages.h"
#include "support/scripted_rfb_server.h"

namespace test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// What the client sends before any key: version, ClientInit, SetPixelFormat and SetEncodings
// after the report, and the two update requests once a mode is chosen.
constexpr std::size_t opening_bytes = 12 + 1;
constexpr std::size_t settings_bytes = 20 + 8;
constexpr std::size_t requests_bytes = 2 * 10;
constexpr std::size_t key_event_bytes = 8;

std::vector<ClientKeyEvent> press_and_release(std::uint32_t keysym) {
  return {{true, keysym}, {false, keysym}};
}

class HeadlessSession : public testing::Test {
 protected:
  // The server answers the opening, then waits for the test to let it ring the bell and close the
  // connection (a server that closes before sending anything is asked again in true colour).
  HeadlessSession()
      : server_({Step::send(rfb_greeting()), Step::wait_until_received(12), Step::send(security_type(1)),
                 Step::wait_until_received(13), Step::send(server_init(96, 60, 8, "headless")),
                 Step::wait_for_release(), Step::send(bell()), Step::close()}),
        tavrel_({TAVREL_BINARY, "--headless"}) {}

  // Address and port as two lines, then, once the menu is up (SetEncodings has arrived), the key
  // of the 80x50 text mode.
  void start_text_mode_session() {
    ASSERT_TRUE(tavrel_.started()) << tavrel_.error();
    ASSERT_TRUE(tavrel_.write_input("127.0.0.1\n" + std::to_string(server_.port()) + "\n"));
    // A key typed before the security step is over would be swallowed by its wait.
    ASSERT_TRUE(server_.wait_for_received(opening_bytes + settings_bytes))
        << "received: " << hex(server_.received()) << "\nstderr: " << tavrel_.errors();
    ASSERT_TRUE(tavrel_.write_input("3"));
    ASSERT_TRUE(server_.wait_for_received(opening_bytes + settings_bytes + requests_bytes))
        << "received: " << hex(server_.received());
  }

  std::vector<ClientMessageType> types_sent() const {
    return message_types(split_client_messages(server_.received()));
  }

  ScriptedRfbServer server_;
  ProgramProcess tavrel_;
};

TEST_F(HeadlessSession, TypedKeysReachTheServerAndAltF10EndsWithTheFarewell) {
  start_text_mode_session();
  // a, Enter (CR), F5, é as UTF-8, Ctrl+C, then Alt+F10 in the same write: every key before it is
  // sent in full before the farewell.
  ASSERT_TRUE(tavrel_.write_input("a\r\x1b[15~\xc3\xa9\x03\x1b[21;3~"));

  EXPECT_EQ(tavrel_.wait_for_exit(), 0) << "stderr: " << tavrel_.errors();
  EXPECT_EQ(tavrel_.output(), farewell_output());
  EXPECT_TRUE(server_.wait_for_client_close()) << "the farewell closes the connection";

  std::vector<ClientKeyEvent> expected;
  for (const std::uint32_t keysym : {0x61u, 0xFF0Du, 0xFFC2u, 0xE9u}) {
    for (const ClientKeyEvent& event : press_and_release(keysym)) expected.push_back(event);
  }
  // Ctrl+C as the letter wrapped in left Control, as a real keyboard sends it.
  expected.insert(expected.end(), {{true, 0xFFE3}, {true, 0x63}, {false, 0x63}, {false, 0xFFE3}});
  const std::vector<ClientMessage> sent = split_client_messages(server_.received());
  EXPECT_THAT(key_events(sent), ElementsAreArray(expected)) << "nothing for Alt+F10 itself";
  EXPECT_EQ(server_.received().size(),
            opening_bytes + settings_bytes + requests_bytes + expected.size() * key_event_bytes)
      << "only key events after the update requests: " << hex(server_.received());
  EXPECT_THAT(server_.failures(), IsEmpty());
}

TEST_F(HeadlessSession, TheServerClosingEndsWithTheFarewell) {
  start_text_mode_session();
  server_.release();

  EXPECT_EQ(tavrel_.wait_for_exit(), 0) << "stderr: " << tavrel_.errors();
  EXPECT_EQ(tavrel_.output(), farewell_output());
  EXPECT_THAT(types_sent(),
              ElementsAre(ClientMessageType::version, ClientMessageType::client_init,
                          ClientMessageType::set_pixel_format, ClientMessageType::set_encodings,
                          ClientMessageType::framebuffer_update_request,
                          ClientMessageType::framebuffer_update_request));
  EXPECT_THAT(server_.failures(), IsEmpty());
}

// Mended: input that is used up before the session begins (a script's keys, or none at all) leaves
// nobody to answer the prompts or the menu: that is said, and a failure, instead of an end with
// nothing printed and status 0. Once the mode is chosen, the end of the input ends the session as
// before (the test above and the robustness table).
TEST(HeadlessInputEnd, InputEndedBeforeTheSessionBeganIsSaidAndFails) {
  struct Case {
    const char* name;
    std::string input;
  };
  ScriptedRfbServer server({Step::send(rfb_greeting()), Step::wait_until_received(12),
                            Step::send(security_type(1)), Step::wait_until_received(13),
                            Step::send(server_init(96, 60, 8, "headless")), Step::wait_for_release()});
  const std::string port = std::to_string(server.port());
  for (const Case& c : {Case{"no input at all", ""}, Case{"the address alone", "127.0.0.1\n"},
                        Case{"up to the menu", "127.0.0.1\n" + port + "\n"}}) {
    SCOPED_TRACE(c.name);
    ProgramProcess tavrel({TAVREL_BINARY, "--headless"});
    ASSERT_TRUE(tavrel.started()) << tavrel.error();
    if (!c.input.empty()) {
      ASSERT_TRUE(tavrel.write_input(c.input));
    }
    tavrel.close_input();
    EXPECT_EQ(tavrel.wait_for_exit(), 1) << "stderr: " << tavrel.errors();
    const std::string output = tavrel.output();
    EXPECT_NE(output.find("The input ended before the session began.\n"), std::string::npos) << output;
    EXPECT_EQ(tavrel.errors(), "");
  }
  // With the server on the command line and no input at all, before anything is opened.
  ProgramProcess tavrel({TAVREL_BINARY, "--headless", "127.0.0.1::" + port});
  ASSERT_TRUE(tavrel.started()) << tavrel.error();
  tavrel.close_input();
  EXPECT_EQ(tavrel.wait_for_exit(), 1);
  EXPECT_EQ(tavrel.output(), "The input ended before the session began.\n");
}

}  // namespace
}  // namespace test_support
