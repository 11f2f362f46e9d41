// The scripted server against a plain socket client: every kind of step once, the recording of
// what the client sends, and the failures a broken script reports instead of hanging.

#include "support/scripted_rfb_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "support/loopback_client.h"

namespace test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Long enough that a client blocked in a read is woken between two pieces even on a loaded
// machine, so each piece arrives in a read of its own.
constexpr auto piece_gap = 300ms;
// How long a read waits to show that nothing was sent.
constexpr auto quiet = 200ms;

TEST(ScriptedRfbServer, SendsRecordsAndWaitsForTheClient) {
  ScriptedRfbServer server({Step::send(rfb_greeting()), Step::wait_until_received(12),
                            Step::send(security_type(1)), Step::wait_until_received(13),
                            Step::send(server_init(320, 200, 8, "desk"))});
  LoopbackClient client(server.port());
  ASSERT_TRUE(client.connected());

  EXPECT_EQ(client.read_exact(12), "RFB 003.003\n");
  EXPECT_EQ(client.read_some(quiet), "") << "the security type must wait for the version";
  ASSERT_TRUE(client.send("RFB 003.003\n"));
  EXPECT_EQ(client.read_exact(4), security_type(1));
  ASSERT_TRUE(client.send("\x01"));
  EXPECT_EQ(client.read_exact(28), server_init(320, 200, 8, "desk"));
  ASSERT_TRUE(client.send(key_event_message(true, 0x61) + key_event_message(false, 0x61)));

  ASSERT_TRUE(server.wait_for_received(29));
  EXPECT_THAT(key_events(split_client_messages(server.received())),
              ElementsAre(ClientKeyEvent{true, 0x61}, ClientKeyEvent{false, 0x61}));
  EXPECT_TRUE(server.wait_for_script_done());
  EXPECT_THAT(server.failures(), IsEmpty());
  EXPECT_FALSE(server.client_closed());
  client.close();
  EXPECT_TRUE(server.wait_for_client_close());
}

TEST(ScriptedRfbServer, ChunksPausesAndDripsArriveApart) {
  ScriptedRfbServer server({Step::send_chunks("abcdefgh", {3, 4}, piece_gap),
                            Step::pause(piece_gap), Step::drip("xyz", piece_gap)});
  LoopbackClient client(server.port());
  ASSERT_TRUE(client.connected());

  std::vector<std::string> reads;
  for (int i = 0; i < 6; ++i) reads.push_back(client.read_some());
  // The rest of the chunk sizes ("h") goes as a last piece; the pause keeps it apart from "x".
  EXPECT_THAT(reads, ElementsAre("abc", "defg", "h", "x", "y", "z"));
  EXPECT_TRUE(server.wait_for_script_done());
  EXPECT_THAT(server.failures(), IsEmpty());
}

// Longer than its one block of copies, and not a whole number of them: every piece goes on in the
// pattern where the last one stopped, and the last copy is cut short.
TEST(ScriptedRfbServer, SendRepeatedSendsThePatternOverAndOver) {
  constexpr std::size_t total = 3 * 65536 + 7;
  ScriptedRfbServer server({Step::send_repeated("0123456", total), Step::send("!")});
  LoopbackClient client(server.port());
  ASSERT_TRUE(client.connected());

  std::string expected;
  while (expected.size() < total) expected += "0123456";
  expected.resize(total);
  EXPECT_EQ(client.read_exact(total + 1), expected + "!");
  EXPECT_TRUE(server.wait_for_script_done());
  EXPECT_THAT(server.failures(), IsEmpty());
}

TEST(ScriptedRfbServer, WaitsForReleaseAndKeepsAnEarlyRelease) {
  ScriptedRfbServer server({Step::wait_for_release(), Step::send("1"), Step::wait_for_release(),
                            Step::send("2")});
  LoopbackClient client(server.port());
  ASSERT_TRUE(server.wait_for_client());
  EXPECT_EQ(client.read_some(quiet), "");
  server.release();
  EXPECT_EQ(client.read_some(), "1");
  EXPECT_FALSE(server.wait_for_script_done(quiet));
  server.release();
  EXPECT_EQ(client.read_some(), "2");

  // A release given before its step is reached is not lost.
  ScriptedRfbServer early({Step::pause(100ms), Step::wait_for_release(), Step::send("3")});
  early.release();
  LoopbackClient early_client(early.port());
  EXPECT_EQ(early_client.read_some(), "3");
}

TEST(ScriptedRfbServer, CloseSendsEndOfStreamAndGoesOnRecording) {
  ScriptedRfbServer server({Step::send("bye"), Step::close()});
  LoopbackClient client(server.port());
  EXPECT_EQ(client.read_exact(10), "bye");
  EXPECT_TRUE(client.end_of_stream());
  EXPECT_EQ(client.error(), 0) << "a normal close, not a reset";

  ASSERT_TRUE(client.send("late"));
  EXPECT_TRUE(server.wait_for_received(4));
  EXPECT_EQ(server.received(), "late");
  client.close();
  EXPECT_TRUE(server.wait_for_client_close());
}

TEST(ScriptedRfbServer, ResetIsSeenAsAResetByTheClient) {
  ScriptedRfbServer server({Step::wait_until_received(1), Step::reset()});
  LoopbackClient client(server.port());
  ASSERT_TRUE(client.send("x"));
  EXPECT_EQ(client.read_some(), "");
  EXPECT_EQ(client.error(), ECONNRESET);
  EXPECT_FALSE(client.end_of_stream());
}

TEST(ScriptedRfbServer, NeverAnswerHoldsTheConnectionAndRecords) {
  ScriptedRfbServer server({Step::never_answer()});
  LoopbackClient client(server.port());
  ASSERT_TRUE(client.send(pointer_event_message(1, 2, 3)));
  ASSERT_TRUE(server.wait_for_received(6));
  EXPECT_EQ(client.read_some(quiet), "");
  EXPECT_FALSE(client.end_of_stream());
  EXPECT_THAT(pointer_events(split_client_messages(server.received(), false)),
              ElementsAre(ClientPointerEvent{1, 2, 3}));
  client.reset();
  EXPECT_TRUE(server.wait_for_client_close()) << "a reset counts as the client going";
}

TEST(ScriptedRfbServer, AcceptsOnlyOneClient) {
  ScriptedRfbServer server({Step::never_answer()});
  LoopbackClient first(server.port());
  ASSERT_TRUE(server.wait_for_client());
  LoopbackClient second(server.port());
  EXPECT_FALSE(second.connected());
  EXPECT_EQ(second.error(), ECONNREFUSED);
}

// A script with next_connection serves a viewer that connects again: the first connection is closed
// there and the rest of the script runs on the next, whose bytes wait_until_received counts anew.
TEST(ScriptedRfbServer, NextConnectionServesAClientThatConnectsAgain) {
  ScriptedRfbServer server({Step::send("one"), Step::wait_until_received(2), Step::next_connection(),
                            Step::send("two"), Step::wait_until_received(2), Step::close()});
  {
    LoopbackClient first(server.port());
    EXPECT_EQ(first.read_exact(3), "one");
    ASSERT_TRUE(first.send("ab"));
    EXPECT_EQ(first.read_some(), "");
    EXPECT_TRUE(first.end_of_stream()) << "closed at next_connection";
  }
  LoopbackClient second(server.port());
  ASSERT_TRUE(second.connected()) << "the listener stays open for it";
  EXPECT_EQ(second.read_exact(3), "two");
  ASSERT_TRUE(second.send("cd"));
  EXPECT_EQ(second.read_some(), "");
  EXPECT_TRUE(second.end_of_stream());
  EXPECT_TRUE(server.wait_for_script_done());
  EXPECT_EQ(server.connection_count(), 2u);
  EXPECT_EQ(server.received(), "abcd");
  EXPECT_THAT(server.failures(), IsEmpty());
}

TEST(ScriptedRfbServer, AStepThatFailsIsReportedAndEndsTheScript) {
  struct Case {
    const char* what;
    std::vector<Step> script;
    bool client_closes;
    const char* failure;
  };
  const Case cases[] = {
      {"wait timed out", {Step::wait_until_received(100, 1s), Step::send("never")}, false,
       "step 1 (wait_until_received): timed out with 3 of 100 bytes received"},
      {"client closed while waited for", {Step::wait_until_received(100), Step::send("never")}, true,
       "step 1 (wait_until_received): the client closed after 3 of 100 bytes"},
      {"release timed out", {Step::wait_for_release(quiet), Step::send("never")}, false,
       "step 1 (wait_for_release): timed out waiting for release()"},
      {"steps after a close", {Step::close(), Step::send("never")}, false,
       "step 1 (close) ends the connection, but steps follow it"},
  };
  for (const Case& c : cases) {
    ScriptedRfbServer server(c.script);
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send("abc")) << c.what;
    if (c.client_closes) {
      ASSERT_TRUE(server.wait_for_received(3)) << c.what;
      client.close();
    }
    ASSERT_TRUE(server.wait_for_script_done()) << c.what;
    EXPECT_THAT(server.failures(), ElementsAre(c.failure)) << c.what;
    EXPECT_THAT(client.read_some(quiet), Not(HasSubstr("never"))) << c.what;
  }
}

TEST(ScriptedRfbServer, DestructionInterruptsEveryWait) {
  // Each script would wait an hour; the server goes while its client is still connected, and
  // its destructor must not wait for the step.
  const auto hour = std::chrono::milliseconds(std::chrono::hours(1));
  { ScriptedRfbServer no_client({Step::send("x")}); }
  const std::vector<std::vector<Step>> scripts = {
      {Step::wait_until_received(1, hour)},
      {Step::wait_for_release(hour)},
      {Step::pause(hour)},
      // The client never reads, so the send stalls on full socket buffers.
      {Step::send(std::string(64 << 20, 'x'))},
  };
  for (const std::vector<Step>& script : scripts) {
    auto server = std::make_unique<ScriptedRfbServer>(script);
    LoopbackClient client(server->port());
    ASSERT_TRUE(server->wait_for_client());
    server.reset();
  }
}

}  // namespace
}  // namespace test_support
