// vnc_test_server as a process, spoken to by hand over a plain socket: the RFB 3.3 opening, the
// colour map and pixels an 8-bit colour-mapped client receives (as test_picture.h documents them),
// the animation, the input log and the exit after the first client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_client.h"
#include "support/peers/test_picture.h"
#include "support/rfb_messages.h"
#include "support/vnc_test_server_process.h"

namespace test_support {
namespace {

using ::testing::ElementsAre;

// What this project's client sends: 8 bits per pixel, colour-mapped; Raw encoding only.
const std::string set_pixel_format_8bpp_colour_mapped(
    "\x00\x00\x00\x00\x08\x08\x00\x00\x00\xff\x00\xff\x00\xff\x00\x00\x00\x00\x00\x00", 20);
// Type 2, a padding byte, a count of 1 and encoding 0, which is Raw. The length is given because
// the zero bytes would otherwise end the string early.
const std::string set_encodings_raw("\x02\x00\x00\x01\x00\x00\x00\x00", 8);

// Going through an unsigned byte keeps 0xff at 255 where char is signed. at() throws on an index
// past the end, so callers check the size of a read first.
std::uint8_t byte_at(const std::string& bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes.at(i)); }
// RFB numbers are big-endian: the bytes 01 40 give 1 * 256 + 64 = 320.
std::uint16_t u16_at(const std::string& bytes, std::size_t i) {
  return static_cast<std::uint16_t>(byte_at(bytes, i) << 8 | byte_at(bytes, i + 1));
}
std::uint32_t u32_at(const std::string& bytes, std::size_t i) {
  // The high half is widened to 32 unsigned bits before the shift; as a promoted int, a value of
  // 0x8000 or more would overflow.
  return std::uint32_t{u16_at(bytes, i)} << 16 | u16_at(bytes, i + 2);
}

// The zero defaults are what open_session returns when the ServerInit is cut short, so the
// callers' size checks then fail too.
struct ServerInitFields {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t bits_per_pixel = 0;
  std::uint8_t depth = 0;
  std::uint8_t true_colour = 0;
  std::string name;
};

// Version, security, ClientInit and ServerInit, as an RFB 3.3 client does them.
ServerInitFields open_session(LoopbackClient& client) {
  ServerInitFields fields;
  EXPECT_EQ(client.read_exact(12), rfb_greeting("003.008")) << "libvncserver offers 3.8";
  // Answering 3.3 to the offered 3.8 selects the older handshake, in which the server states one
  // security type as a 4-byte number instead of sending a list to choose from.
  client.send(rfb_greeting("003.003"));
  EXPECT_EQ(client.read_exact(4), security_type(1)) << "no password";
  // ClientInit is this single byte, the shared flag. The server sends its ServerInit only after
  // it.
  client.send("\x01");
  // The fixed part is 24 bytes: width and height (4), the pixel format (16) and the length of the
  // name (4). The name follows and is read separately.
  const std::string init = client.read_exact(24);
  if (init.size() != 24) {
    ADD_FAILURE() << "ServerInit cut off: " << hex(init);
    return fields;
  }
  // The pixel format starts at offset 4. Offset 6, the big-endian flag, is skipped, which is why
  // true_colour comes from offset 7.
  fields = {u16_at(init, 0), u16_at(init, 2), byte_at(init, 4), byte_at(init, 5), byte_at(init, 7), {}};
  fields.name = client.read_exact(u32_at(init, 20));
  return fields;
}

// Must be called when the colour map is the next message in the stream, as it consumes the header
// before it knows the type. A wrong header is reported with ADD_FAILURE and an empty result,
// because the ASSERT macros only work in functions that return void.
std::vector<Rgb16> read_colour_map_entries(LoopbackClient& client) {
  const std::string header = client.read_exact(6);
  if (header.size() != 6 || byte_at(header, 0) != 1) {
    ADD_FAILURE() << "expected SetColourMapEntries, got " << hex(header);
    return {};
  }
  EXPECT_EQ(u16_at(header, 2), 0) << "first colour";
  // Three 16-bit components make 6 bytes an entry, so 256 entries take 1536 bytes.
  const std::string data = client.read_exact(std::size_t{u16_at(header, 4)} * 6);
  std::vector<Rgb16> entries;
  // The bound leaves out a partial entry at the end, so a short read yields fewer entries rather
  // than an exception.
  for (std::size_t i = 0; i + 6 <= data.size(); i += 6) {
    entries.push_back({u16_at(data, i), u16_at(data, i + 2), u16_at(data, i + 4)});
  }
  return entries;
}

// One FramebufferUpdate of Raw 8-bit rectangles, painted over `screen` (width x height pixels).
void read_update(LoopbackClient& client, std::vector<std::uint8_t>& screen, int width, int height) {
  const std::string header = client.read_exact(4);
  if (header.size() != 4 || byte_at(header, 0) != 0) {
    ADD_FAILURE() << "expected FramebufferUpdate, got " << hex(header);
    return;
  }
  // Tracks which pixels this update wrote. Old contents of screen could otherwise hide a region
  // the server left out.
  std::vector<bool> covered(screen.size(), false);
  for (int r = 0; r < u16_at(header, 2); ++r) {
    const std::string rect = client.read_exact(12);
    // A failed ASSERT leaves only this function; the caller goes on with a partly painted screen.
    ASSERT_EQ(rect.size(), 12u);
    const int x0 = u16_at(rect, 0), y0 = u16_at(rect, 2), w = u16_at(rect, 4), h = u16_at(rect, 6);
    ASSERT_EQ(u32_at(rect, 8), 0u) << "only Raw was asked for";
    // These two limits keep the writes below inside screen, whose size must be width * height.
    ASSERT_LE(x0 + w, width);
    ASSERT_LE(y0 + h, height);
    // One byte a pixel and no row padding, so w * h bytes bring the stream to the next rectangle
    // header.
    const std::string pixels = client.read_exact(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // On a screen 40 wide, pixel (3, 1) of a rectangle at (10, 2) goes to (2 + 1) * 40 + 10 +
        // 3 = 133.
        const auto at = static_cast<std::size_t>((y0 + y) * width + x0 + x);
        screen[at] = byte_at(pixels, static_cast<std::size_t>(y * w + x));
        covered[at] = true;
      }
    }
  }
  // The whole screen must be covered, for incremental requests too, so this helper suits only
  // servers that resend every pixel in an update.
  EXPECT_EQ(std::count(covered.begin(), covered.end(), false), 0) << "pixels the update left out";
}

// Compares a whole screen with the picture's frame; reports the first wrong pixel and the count.
void expect_picture(const std::vector<std::uint8_t>& screen, int width, int height, std::uint32_t frame) {
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t got = screen[static_cast<std::size_t>(y * width + x)];
      const std::uint8_t want = picture_index(x, y, width, height, frame);
      // The order of the two conditions matters: wrong is raised only on a mismatch, and being
      // raised after the comparison it lets just the first one print its position.
      if (got != want && wrong++ == 0) {
        ADD_FAILURE() << "frame " << frame << ": pixel (" << x << ", " << y << ") is " << int{got}
                      << ", want " << int{want};
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "wrong pixels in frame " << frame;
}

class VncTestServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test tries to start a missing
    // program.
    if (vnc_test_server_path().empty()) GTEST_SKIP() << "vnc_test_server was not built";
  }
};

TEST_F(VncTestServer, ServerInitReportsTheOptions) {
  // The width and height differ from each other and from the 320x200 seen without options, so
  // swapped or ignored options are noticed.
  VncTestServerProcess server({"--width", "100", "--height", "60", "--name", "peer desk"});
  ASSERT_TRUE(server.started()) << server.error();
  LoopbackClient client(server.port());
  ASSERT_TRUE(client.connected());

  const ServerInitFields init = open_session(client);
  EXPECT_EQ(init.width, 100);
  EXPECT_EQ(init.height, 60);
  // This is the server's own format; the other tests replace it with 8 bits per pixel after the
  // opening.
  EXPECT_EQ(init.bits_per_pixel, 32);
  EXPECT_EQ(init.depth, 24);
  EXPECT_NE(init.true_colour, 0);
  EXPECT_EQ(init.name, "peer desk");
  EXPECT_TRUE(server.wait_for_line("CLIENT CONNECTED"));
}

TEST_F(VncTestServer, ColourMappedClientGetsTheBgr233MapAndThePictureIndices) {
  VncTestServerProcess server({"--pattern"});
  ASSERT_TRUE(server.started()) << server.error();
  LoopbackClient client(server.port());
  const ServerInitFields init = open_session(client);
  ASSERT_EQ(init.width, 320);
  ASSERT_EQ(init.height, 200);

  // The format goes before the request, so that the first update already comes in 8-bit
  // colour-mapped pixels.
  client.send(set_pixel_format_8bpp_colour_mapped + set_encodings_raw +
              update_request_message(false, 0, 0, 320, 200));

  // The colour map arrives ahead of the update and has to be taken off the stream first, or
  // read_update would find the wrong message type.
  const std::vector<Rgb16> entries = read_colour_map_entries(client);
  // The loop indexes 256 entries, so a shorter map must end the test here.
  ASSERT_EQ(entries.size(), 256u);
  for (unsigned i = 0; i < 256; ++i) {
    const auto index = static_cast<std::uint8_t>(i);
    EXPECT_EQ(entries[i], bgr233_colour_map_entry(index)) << "entry " << i;
    // The map's colours are the picture's colours: an index shows what the server stores for it.
    const Rgb8 shown{static_cast<std::uint8_t>(entries[i].r >> 8), static_cast<std::uint8_t>(entries[i].g >> 8),
                     static_cast<std::uint8_t>(entries[i].b >> 8)};
    // The map has 16 bits a component, and the shift by 8 keeps the high byte: 0xffff becomes 255.
    EXPECT_EQ(shown, index_rgb(index)) << "entry " << i;
  }

  std::vector<std::uint8_t> screen(320 * 200, 0);
  read_update(client, screen, 320, 200);
  expect_picture(screen, 320, 200, 0);
  // Spot checks straight from the documented regions.
  EXPECT_EQ(screen[0], 255) << "white bar at the left";
  // Index 319 is the last pixel of the top row, as a row holds 320.
  EXPECT_EQ(screen[319], 0) << "black bar at the right";
  // Row 100, column 5. These expected values are written as numbers so that they do not depend on
  // picture_index, which the comparison above uses.
  EXPECT_EQ(screen[100 * 320 + 5], 105) << "ramp: (5 + 100) mod 256";
  EXPECT_EQ(screen[199 * 320 + 1], 255) << "checkerboard: 1 + 199 is even";
}

TEST_F(VncTestServer, AnimateShowsTheNextFrameInEveryUpdate) {
  // These must equal the option strings below, since they set the size of the request, the buffer
  // and the expected picture.
  constexpr int width = 40, height = 24;
  VncTestServerProcess server({"--width", "40", "--height", "24", "--animate"});
  ASSERT_TRUE(server.started()) << server.error();
  LoopbackClient client(server.port());
  open_session(client);
  client.send(set_pixel_format_8bpp_colour_mapped + set_encodings_raw +
              update_request_message(false, 0, 0, width, height));
  // The map is read once, before the loop; the later updates come without one.
  read_colour_map_entries(client);

  std::vector<std::uint8_t> screen(width * height, 0);
  for (std::uint32_t frame = 0; frame < 3; ++frame) {
    // Frame 0 answers the full request sent before the loop. Frames 1 and 2 each need a request of
    // their own, sent only after the update before was read, which ties one frame to one request.
    if (frame > 0) client.send(update_request_message(true, 0, 0, width, height));
    read_update(client, screen, width, height);
    expect_picture(screen, width, height, frame);
  }
}

// The benchmarks take a viewer's update rate from these lines: the count must be the updates sent,
// and the clock must move on.
TEST_F(VncTestServer, CountUpdatesTellsTheUpdatesSentAndWhen) {
  constexpr int width = 16, height = 8;
  VncTestServerProcess server({"--width", "16", "--height", "8", "--animate", "--count-updates"});
  ASSERT_TRUE(server.started()) << server.error();
  LoopbackClient client(server.port());
  open_session(client);
  client.send(set_pixel_format_8bpp_colour_mapped + set_encodings_raw +
              update_request_message(false, 0, 0, width, height));
  read_colour_map_entries(client);
  std::vector<std::uint8_t> screen(width * height, 0);
  read_update(client, screen, width, height);
  // With the full update above, these two bring the number of updates sent to 3, the total looked
  // for below.
  for (int i = 0; i < 2; ++i) {
    client.send(update_request_message(true, 0, 0, width, height));
    read_update(client, screen, width, height);
  }

  std::vector<std::pair<unsigned long long, long long>> counts;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The output is polled because the UPDATES lines may come later than the updates themselves; the
  // deadline bounds the wait when the count never gets to 3.
  while (std::chrono::steady_clock::now() < deadline) {
    // lines() is gone through from its start on each pass, so results of the pass before would be
    // counted twice.
    counts.clear();
    for (const std::string& line : server.lines()) {
      unsigned long long total = 0;
      long long ns = 0;
      // A result of 2 means both numbers were read, which passes over other output and lines
      // without a time.
      if (std::sscanf(line.c_str(), "UPDATES %llu %lld", &total, &ns) == 2) counts.emplace_back(total, ns);
    }
    if (!counts.empty() && counts.back().first == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(counts.empty()) << "no UPDATES line";
  EXPECT_EQ(counts.back().first, 3u) << "three updates were sent";
  // Totals may skip values, say 1 and then 3, but must not repeat. With a single line there is
  // nothing to compare and the loop does not run.
  for (std::size_t i = 1; i < counts.size(); ++i) {
    EXPECT_GT(counts[i].first, counts[i - 1].first) << "a line only when the count changed";
    EXPECT_GT(counts[i].second, counts[i - 1].second);
  }
}

TEST_F(VncTestServer, LogInputPrintsEveryKeyAndPointerEvent) {
  VncTestServerProcess server({"--log-input"});
  ASSERT_TRUE(server.started()) << server.error();
  LoopbackClient client(server.port());
  open_session(client);
  client.send(key_event_message(true, 0xff0d) + key_event_message(false, 0xff0d) +
              pointer_event_message(1, 300, 7) + pointer_event_message(1, 300, 7) +
              pointer_event_message(0, 0, 199));
  // This is the last event sent and its text occurs once, so when it shows up the lines of the
  // earlier events are already there to be collected.
  ASSERT_TRUE(server.wait_for_line("POINTER buttons=0 x=0 y=199"));

  std::vector<std::string> input;
  for (const std::string& line : server.lines()) {
    // rfind with position 0 tests for a prefix, which leaves out other output such as the
    // connection messages.
    if (line.rfind("KEY ", 0) == 0 || line.rfind("POINTER ", 0) == 0) input.push_back(line);
  }
  // A repeated PointerEvent is still one line: nothing is merged or dropped.
  EXPECT_THAT(input, ElementsAre("KEY down=1 keysym=0xff0d", "KEY down=0 keysym=0xff0d",
                                 "POINTER buttons=1 x=300 y=7", "POINTER buttons=1 x=300 y=7",
                                 "POINTER buttons=0 x=0 y=199"));
}

TEST_F(VncTestServer, OnceEndsWhenTheClientGoes) {
  VncTestServerProcess server({"--once"});
  ASSERT_TRUE(server.started()) << server.error();
  {
    // The inner scope ends the client's connection before the checks below; with the client still
    // alive the server would have no reason to exit.
    LoopbackClient client(server.port());
    open_session(client);
  }
  EXPECT_TRUE(server.wait_for_line("CLIENT GONE"));
  EXPECT_EQ(server.wait_for_exit(), 0);
}

TEST_F(VncTestServer, BadOptionsEndWithStatus2) {
  // The first element spells out its type, from which the type of the other braced lists follows.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--width", "0"}, {"--height", "12x"}, {"--name", std::string(128, 'n')},
        {"--port"}, {"--colour"}, {"--password", ""}, {"--password", "pw", "--password-file", "/tmp/file"},
        {"--store-password", "pw"}}) {
    VncTestServerProcess server(options, std::chrono::seconds(5));
    // Both checks are needed: the server must not come up, and it must end by itself with status 2
    // rather than by a crash. The label is only the first option, so the two --password cases
    // share one.
    EXPECT_FALSE(server.started()) << options[0];
    EXPECT_EQ(server.wait_for_exit(), 2) << options[0];
  }
}

}  // namespace
}  // namespace test_support
