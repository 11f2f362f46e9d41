// The message builders and the client message splitter every protocol test relies on: a wrong
// byte here would make every test that uses them check the wrong thing.

#include "support/rfb_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace test_support {
namespace {

using ::testing::ElementsAre;
using Type = ClientMessageType;

// Checks the two directions of the message helpers against each other and against fixed bytes. The
// builders are compared with hex written out by hand, so a wrong field order or width shows there
// first. The splitter is then fed streams joined from those builders, and its message types, raw
// bytes and decoded events must match what went in. The last test covers streams that stop or turn
// unreadable midway, where the remaining bytes must come back as one final message.
struct BuilderCase {
  const char* what;
  std::string built;
  const char* expected_hex;
};

TEST(RfbMessageBuilders, ProduceTheWireLayout) {
  // Values with differing bytes expose a swapped byte order: width 0x8001 must appear as 80 01,
  // and x = 640 as 02 80. The second rectangle of the update starts right after the two pixel
  // bytes 05 06 of the first, with no padding between.
  const BuilderCase cases[] = {
      {"greeting", rfb_greeting(), "52 46 42 20 30 30 33 2e 30 30 33 0a"},
      {"security none", security_type(1), "00 00 00 01"},
      {"connection failed", connection_failed("no"), "00 00 00 00 00 00 00 02 6e 6f"},
      {"ServerInit depth 24",
       server_init(1024, 768, 24, "ab"),
       "04 00 03 00 20 18 00 01 00 ff 00 ff 00 ff 10 08 00 00 00 00 00 00 00 02 61 62"},
      {"ServerInit depth 8, 16-bit width",
       server_init(0x8001, 2, 8, ""),
       "80 01 00 02 08 08 00 01 00 07 00 07 00 03 00 03 06 00 00 00 00 00 00 00"},
      {"FramebufferUpdate of two Raw rectangles",
       framebuffer_update({{1, 2, 2, 1, "\x05\x06"}, solid_rectangle(0x0102, 0, 1, 1, 9)}),
       "00 00 00 02 00 01 00 02 00 02 00 01 00 00 00 00 05 06 "
       "01 02 00 00 00 01 00 01 00 00 00 00 09"},
      {"SetColourMapEntries",
       set_colour_map_entries(3, {{0xffff, 0x0100, 0}}),
       "01 00 00 03 00 01 ff ff 01 00 00 00"},
      {"Bell", bell(), "02"},
      {"ServerCutText", server_cut_text("hi"), "03 00 00 00 00 00 00 02 68 69"},
      {"KeyEvent", key_event_message(true, 0xff0d), "04 01 00 00 00 00 ff 0d"},
      {"PointerEvent", pointer_event_message(5, 640, 1), "05 05 02 80 00 01"},
      {"FramebufferUpdateRequest", update_request_message(true, 0, 1, 320, 200),
       "03 01 00 00 00 01 01 40 00 c8"},
  };
  for (const BuilderCase& c : cases) EXPECT_EQ(hex(c.built), c.expected_hex) << c.what;
}

TEST(SplitClientMessages, FramesTheOpeningAndEveryMessageType) {
  // A SetPixelFormat is 20 bytes: the type 0 and 19 more. Filling those with 8 keeps a wrongly
  // framed message from looking like a run of further SetPixelFormats.
  const std::string set_pixel_format = std::string(1, '\0') + std::string(19, '\x08');
  // The length 4 is needed because the literal holds zero bytes. The count of 2 announces two
  // 4-byte encodings, so the message is 4 + 2 * 4 = 12 bytes.
  const std::string set_encodings = std::string("\x02\x00\x00\x02", 4) + be32(0) + be32(1);
  const std::string cut_text = std::string("\x06\x00\x00\x00", 4) + be32(3) + "abc";
  // The order matters: the version and the one-byte ClientInit are recognised by their place at
  // the start, the rest by their type byte.
  const std::string sent = rfb_greeting() + "\x01" + set_pixel_format + set_encodings +
                           update_request_message(false, 0, 0, 320, 200) +
                           key_event_message(true, 0x61) + key_event_message(false, 0x61) +
                           pointer_event_message(1, 100, 25) + cut_text;

  const std::vector<ClientMessage> messages = split_client_messages(sent);

  EXPECT_THAT(message_types(messages),
              ElementsAre(Type::version, Type::client_init, Type::set_pixel_format,
                          Type::set_encodings, Type::framebuffer_update_request, Type::key_event,
                          Type::key_event, Type::pointer_event, Type::client_cut_text));
  // The indices follow the order in sent, with the version at 0 and ClientInit at 1. The three
  // messages compared here are the ones made by hand above.
  EXPECT_EQ(messages[2].bytes, set_pixel_format);
  EXPECT_EQ(messages[3].bytes, set_encodings);
  EXPECT_EQ(messages[8].bytes, cut_text);
  // Each extractor must pass over messages of other types and keep the order of its own.
  EXPECT_THAT(key_events(messages), ElementsAre(ClientKeyEvent{true, 0x61}, ClientKeyEvent{false, 0x61}));
  EXPECT_THAT(pointer_events(messages), ElementsAre(ClientPointerEvent{1, 100, 25}));
  EXPECT_THAT(update_requests(messages), ElementsAre(ClientUpdateRequest{false, 0, 0, 320, 200}));
}

TEST(SplitClientMessages, OpeningWithoutVersionAndStreamsWithoutOpening) {
  // A client that got no RFB greeting sends no version, only its ClientInit.
  const std::string key_event = key_event_message(true, 1);
  EXPECT_THAT(message_types(split_client_messages("\x01" + key_event)),
              ElementsAre(Type::client_init, Type::key_event));
  // Without the opening, a first byte 0 is a SetPixelFormat, not a shared flag.
  EXPECT_THAT(message_types(split_client_messages(std::string(20, '\0'), false)),
              ElementsAre(Type::set_pixel_format));
}

TEST(SplitClientMessages, EndsOnWhatCannotBeFramed) {
  struct Case {
    const char* what;
    std::string sent;
    std::vector<Type> types;
    std::string last;
  };
  // The SetEncodings with 8 bytes announces two encodings and would need 12; the cut text
  // announces 5 bytes and has 2. In the first and last case a whole message comes before the bad
  // one and must still be framed.
  const Case cases[] = {
      {"cut-off KeyEvent", key_event_message(true, 1) + "\x04\x01", {Type::key_event, Type::incomplete}, "\x04\x01"},
      {"SetEncodings with its count cut off", std::string("\x02\x00", 2), {Type::incomplete}, std::string("\x02\x00", 2)},
      {"SetEncodings short of its encodings", std::string("\x02\x00\x00\x02\x00\x00\x00\x00", 8), {Type::incomplete}, std::string("\x02\x00\x00\x02\x00\x00\x00\x00", 8)},
      {"ClientCutText short of its text", std::string("\x06\x00\x00\x00", 4) + be32(5) + "ab", {Type::incomplete}, std::string("\x06\x00\x00\x00", 4) + be32(5) + "ab"},
      {"unknown type", pointer_event_message(0, 1, 1) + "\x09zz", {Type::pointer_event, Type::unknown}, "\x09zz"},
  };
  for (const Case& c : cases) {
    const std::vector<ClientMessage> messages = split_client_messages(c.sent, false);
    EXPECT_EQ(message_types(messages), c.types) << c.what;
    // back() on an empty vector is undefined, so the test has to stop here if nothing was
    // returned.
    ASSERT_FALSE(messages.empty()) << c.what;
    EXPECT_EQ(messages.back().bytes, c.last) << c.what;
  }
  // Here the opening is expected, and 7 of the version's 12 bytes have come.
  EXPECT_THAT(message_types(split_client_messages("RFB 003")), ElementsAre(Type::incomplete));
}

}  // namespace
}  // namespace test_support
