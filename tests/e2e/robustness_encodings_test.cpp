// Hostile servers in the encodings beyond Raw: CopyRect from where the screen holds nothing, the
// desktop resized to 65535 x 65535 and then to nothing while the user pans and scales the view,
// ZRLE data that inflates without end, tiles with every count at its maximum, a flood of tiny ZRLE
// rectangles, and a ZRLE update dripped a byte a second while the user's F8 actions wait for it.
// Each asks for its encodings on the command line; the rest is as in the session's scenarios.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "robustness_scenario.h"
#include "support/encoders.h"
#include "support/rfb_messages.h"

namespace robustness {
namespace {

namespace ts = test_support;
using ts::ClientUpdateRequest;

constexpr int32_t copy_rect = 1;
constexpr int32_t rre = 2;
constexpr int32_t hextile = 5;
constexpr int32_t zrle = 16;
constexpr int32_t desktop_size = -223;

// Every scenario here announces one encoding and Raw.
constexpr std::size_t encodings = 2;
constexpr std::size_t requests = requests_received_with(encodings);

std::string rectangle_header(uint16_t x, uint16_t y, uint16_t width, uint16_t height, int32_t encoding) {
  return ts::raw_rectangle_header(x, y, width, height).replace(8, 4, ts::be32(static_cast<uint32_t>(encoding)));
}

std::string one_rectangle(uint16_t x, uint16_t y, uint16_t width, uint16_t height, int32_t encoding,
                          const std::string& data) {
  return ts::framebuffer_update_header(1) + rectangle_header(x, y, width, height, encoding) + data;
}

// A small Raw update after a hostile one: its incremental request shows the stream was framed
// right up to it.
const std::string raw_update = ts::framebuffer_update({ts::solid_rectangle(10, 20, 4, 2, 0x42)});

// The session's two opening requests (the start area of a 320 x 200 screen from (0, 0)), and the
// incremental request after each update drawn.
const ClientUpdateRequest start_full{false, 0, 0, 320, 200};
const ClientUpdateRequest start_incremental{true, 0, 0, 320, 200};

Scenario with_encoding(Scenario scenario, const char* name) {
  scenario.arguments = {"--encodings", name};
  return scenario;
}

// `bytes` once the session runs; once the viewer has sent the update requests `answers` (10 bytes
// each, after its first two), the server's close: the farewell, status 0. (A close right behind the
// last update could come before it is handled: the viewer says farewell as soon as the connection
// is gone, whatever it still holds.)
Scenario answered_then_closed(std::string name, const char* encoding, std::function<std::string()> bytes,
                              std::vector<ClientUpdateRequest> answers) {
  const std::size_t answered = requests + 10 * answers.size();
  Scenario scenario{std::move(name), ServerScript::built_by([bytes, answered] {
                      return concat(session_start(encodings),
                                    {Step::send(bytes()), Step::wait_until_received(answered), Step::close()});
                    }),
                    {choose_mode()}, 0, farewell_screen()};
  scenario.update_requests = {start_full, start_incremental};
  scenario.update_requests.insert(scenario.update_requests.end(), answers.begin(), answers.end());
  return with_encoding(std::move(scenario), encoding);
}

// --- CopyRect ------------------------------------------------------------------------------------

// A CopyRect to the area `to` from (from_x, from_y): the destination asked for again or not, then the
// incremental request after the update.
Scenario copy_rect_scenario(std::string name, ClientUpdateRequest to, uint16_t from_x, uint16_t from_y,
                            bool asked_again) {
  const std::string update =
      one_rectangle(to.x, to.y, to.width, to.height, copy_rect, ts::be16(from_x) + ts::be16(from_y));
  std::vector<ClientUpdateRequest> answers;
  if (asked_again) answers.push_back(to);
  answers.push_back(start_incremental);
  return answered_then_closed(std::move(name), "copyrect", [update] { return update; }, answers);
}

// The screen holds no pixels for a source that is not all on it: the destination is asked for
// again (a non-incremental request of just its area), as long as the screen shows any of it.
void add_copy_rect_scenarios(std::vector<Scenario>& table) {
  const ClientUpdateRequest on_screen{false, 10, 20, 30, 40};
  table.push_back(copy_rect_scenario("copy_rect_from_outside_the_desktop", on_screen, 65000, 65000, true));
  table.push_back(copy_rect_scenario("copy_rect_from_partly_off_the_screen", on_screen, 300, 190, true));
  table.push_back(copy_rect_scenario("copy_rect_from_outside_to_off_the_screen", {false, 400, 300, 30, 40},
                                     65000, 65000, false));
}

// --- DesktopSize ---------------------------------------------------------------------------------

std::string desktop_resize(uint16_t width, uint16_t height) {
  return rectangle_header(0, 0, width, height, desktop_size);
}

std::string with_f8(std::initializer_list<std::string_view> actions) {
  std::string keys;
  for (const std::string_view action : actions) keys.append(f8).append(action);
  return keys;
}

// The desktop grows to the largest the protocol can state and the user pans and scales it; then it
// shrinks to nothing, the user pans and scales again, and updates keep coming (Raw rectangles
// around the resizes, a resize back to 640 x 480). The session goes on to the user's Alt+F10. The
// keys go in at times, not at bytes (what the viewer asks for of an empty desktop is nothing); in
// the 320 x 200 graphics mode and in the 80 x 50 text mode.
Scenario desktop_size_scenario(char mode) {
  const std::string to_largest = ts::framebuffer_update_header(1) + desktop_resize(65535, 65535);
  const std::string to_nothing = ts::framebuffer_update_header(3) + ts::raw_rectangle_header(10, 20, 4, 2) +
                                 std::string(8, '\x11') + desktop_resize(0, 0) +
                                 ts::raw_rectangle_header(5, 5, 2, 2) + std::string(4, '\x22');
  const std::string back = ts::framebuffer_update_header(3) + ts::raw_rectangle_header(65534, 65534, 1, 1) + "\x33" +
                           desktop_resize(640, 480) + ts::raw_rectangle_header(600, 400, 8, 8) +
                           std::string(64, '\x44');
  // The first resize asks for the view again, and then incrementally.
  const std::size_t resized = requests + 20;
  Scenario scenario{std::string("desktop_size_65535_then_0_with_panning_and_overview_mode_") + mode,
                    concat(session_start(encodings),
                           {Step::send(to_largest), Step::wait_until_received(resized), Step::pause(1000ms),
                            Step::send(to_nothing), Step::pause(1500ms), Step::send(back), Step::never_answer()}),
                    {choose_mode(mode),
                     {resized, 200ms, with_f8({arrow_right, arrow_down, "s", arrow_right, "s", home_key, arrow_down})},
                     {resized, 1300ms, with_f8({"s", arrow_left, "s", arrow_right, "r"})},
                     {Typing::script_done, 500ms, with_f8({"s", arrow_right}) + std::string(alt_f10)}},
                    0,
                    farewell_screen()};
  return with_encoding(std::move(scenario), "desktop-size");
}

// The largest desktop, scaled and back to 1:1 in its middle (past 32767, where 16 bits end), and a
// pan from there: each move asks for what it shows. Then a resize to nothing: nothing is asked for
// any more, whatever the user does, and Alt+F10 ends the session.
Scenario desktop_size_far_view_scenario() {
  const std::string to_largest = ts::framebuffer_update_header(1) + desktop_resize(65535, 65535);
  const std::string to_nothing = ts::framebuffer_update_header(1) + desktop_resize(0, 0);
  const std::size_t resized = requests + 20;
  // The overview of 65535 x 65535 on 320 x 200 is 200 x 200 from column 60; the screen's middle
  // (160, 100) is its cell (100, 100), whose block is centred on desktop pixel 32931 both ways.
  const ClientUpdateRequest middle_view{false, 32931 - 160, 32931 - 100, 320, 200};
  Scenario scenario{"desktop_size_65535_view_past_32767_then_0",
                    concat(session_start(encodings),
                           {Step::send(to_largest), Step::wait_until_received(resized + 30),
                            Step::send(to_nothing), Step::pause(500ms), Step::never_answer()}),
                    {choose_mode(),
                     {resized, 0ms, with_f8({"s", "s", arrow_right})},
                     {Typing::script_done, 0ms, with_f8({"s", arrow_right, "s", arrow_left, "r"}) + std::string(alt_f10)}},
                    0,
                    farewell_screen()};
  scenario.update_requests = {start_full,
                              start_incremental,
                              start_full,  // the view asked for again after the resize
                              start_incremental,
                              {false, 0, 0, 65535, 65535},  // the overview
                              middle_view,
                              {false, 32931 - 160 + 320, middle_view.y, 40, 200}};  // an eighth to the right
  return with_encoding(std::move(scenario), "desktop-size");
}

// --- ZRLE ----------------------------------------------------------------------------------------

// 64 MiB of zeros compress to about 64 KiB: the first tile of a 16 x 16 rectangle takes 257 of them
// (a raw tile), and the rest must not be inflated into memory before the viewer says so.
Scenario zrle_inflating_without_end() {
  Scenario scenario{"zrle_data_inflating_without_end", ServerScript::built_by([] {
                      ts::zrle_encoder encoder;
                      const std::string compressed = encoder.compress(std::string(64u << 20, '\0'));
                      const std::string update =
                          one_rectangle(0, 0, 16, 16, zrle, ts::be32(static_cast<uint32_t>(compressed.size())) + compressed);
                      return concat(session_start(encodings), {Step::send(update), Step::never_answer()});
                    }),
                    {choose_mode()}, 1,
                    farewell_screen("The server's ZRLE data goes on past the rectangle's last tile.")};
  return with_encoding(std::move(scenario), "zrle");
}

// Inflated ZRLE tiles of a 320 x 200 rectangle, each count at its largest: a palette of 127 with
// one run over the whole tile, the same palette with every pixel an entry of its own, a plain run
// over the whole tile, and a packed palette of 16 (four bits an index), in turn.
std::string zrle_tiles_at_their_limits() {
  std::string tiles;
  int index = 0;
  for (int top = 0; top < 200; top += 64) {
    for (int left = 0; left < 320; left += 64, ++index) {
      const int width = std::min(64, 320 - left), height = std::min(64, 200 - top);
      const auto pixels = static_cast<std::size_t>(width * height);
      std::string palette;
      for (int i = 0; i < 127; ++i) palette += static_cast<char>(i + 100);
      switch (index % 4) {
        case 0:
          tiles += '\xFF' + palette + static_cast<char>(0x80 | 126) + ts::zrle_run_length(pixels);
          break;
        case 1:
          tiles += '\xFF' + palette;
          for (std::size_t i = 0; i < pixels; ++i) tiles += static_cast<char>(i % 127);
          break;
        case 2:
          tiles += static_cast<char>(128) + std::string("\x55") + ts::zrle_run_length(pixels);
          break;
        default:
          tiles += static_cast<char>(16) + palette.substr(0, 16);
          tiles += std::string(static_cast<std::size_t>(height * ((width * 4 + 7) / 8)), '\xFF');
          break;
      }
    }
  }
  return tiles;
}

// Hextile tiles of a 320 x 200 rectangle, each with the largest count, 255 coloured
// subrectangles, every one as large as its tile.
std::string hextile_tiles_at_their_limits() {
  std::string tiles;
  for (int top = 0; top < 200; top += 16) {
    for (int left = 0; left < 320; left += 16) {
      const int width = std::min(16, 320 - left), height = std::min(16, 200 - top);
      tiles += std::string("\x1A") + '\x07' + '\xFF';  // background, subrectangles, coloured; 255 of them
      for (int n = 0; n < 255; ++n) {
        tiles += static_cast<char>(n) + std::string(1, '\0') + static_cast<char>((width - 1) << 4 | (height - 1));
      }
    }
  }
  return tiles;
}

void add_tile_limit_scenarios(std::vector<Scenario>& table) {
  // Both updates drawn: an incremental request after each.
  const std::vector<ClientUpdateRequest> both_drawn = {start_incremental, start_incremental};
  table.push_back(answered_then_closed("zrle_largest_palettes_and_longest_runs", "zrle", [] {
    ts::zrle_encoder encoder;
    const std::string compressed = encoder.compress(zrle_tiles_at_their_limits());
    return one_rectangle(0, 0, 320, 200, zrle, ts::be32(static_cast<uint32_t>(compressed.size())) + compressed) +
           raw_update;
  }, both_drawn));
  table.push_back(answered_then_closed("hextile_255_subrectangles_in_every_tile", "hextile", [] {
    return one_rectangle(0, 0, 320, 200, hextile, hextile_tiles_at_their_limits()) + raw_update;
  }, both_drawn));
  // RRE's count is 32 bits: the viewer reads subrectangles as they come, however many are claimed,
  // and the update never ends.
  table.push_back(answered_then_closed("rre_4_billion_subrectangles_claimed_65536_sent", "rre", [] {
    std::string data = ts::be32(0xFFFFFFFF) + "\x01";
    for (int n = 0; n < 65536; ++n) {
      data += static_cast<char>(n) + ts::be16(static_cast<uint16_t>(n % 320)) +
              ts::be16(static_cast<uint16_t>(n / 320 % 200)) + ts::be16(1) + ts::be16(1);
    }
    return one_rectangle(0, 0, 320, 200, rre, data);
  }, {}));
}

// A deflate block that stores `bytes` as they are: it needs no earlier data of the stream, so the
// same rectangle can be repeated as often as a flood wants. Valid where the stream is at a byte
// boundary (after the zlib header and after every such block).
std::string stored_block(const std::string& bytes) {
  const auto length = static_cast<uint16_t>(bytes.size());
  const std::string little_endian_length{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8)};
  const std::string complement{static_cast<char>(~length & 0xFF), static_cast<char>((~length >> 8) & 0xFF)};
  return std::string(1, '\0') + little_endian_length + complement + bytes;
}

std::string solid_zrle_rectangle(uint16_t x, uint16_t y, bool first_of_stream) {
  const std::string zlib_header = first_of_stream ? std::string("\x78\x01") : std::string();
  const std::string data = zlib_header + stored_block(std::string("\x01\x66", 2));
  return rectangle_header(x, y, 1, 1, zrle) + ts::be32(static_cast<uint32_t>(data.size())) + data;
}

// 80 MiB of updates of 65535 solid 1 x 1 ZRLE rectangles, sent without waiting for requests.
Scenario zrle_flood() {
  Scenario scenario{"flood_of_tiny_zrle_rectangles", ServerScript::built_by([] {
                      const auto update = [](bool first) {
                        std::string message = ts::framebuffer_update_header(65535);
                        for (int i = 0; i < 65535; ++i) {
                          message += solid_zrle_rectangle(static_cast<uint16_t>(i % 320), 7, first && i == 0);
                        }
                        return message;
                      };
                      std::string updates = update(true);
                      const std::string later = update(false);
                      while (updates.size() < (80u << 20)) updates += later;
                      Step send = Step::send(std::move(updates));
                      send.timeout = 5000ms;
                      return concat(session_start(encodings), {send, Step::never_answer()});
                    }),
                    {choose_mode(), at_script_end(alt_f10)}, 0, farewell_screen()};
  scenario.server_may_fail = true;  // the viewer holds the server back: its send may not finish
  return with_encoding(std::move(scenario), "zrle");
}

// One byte a second of a one-tile ZRLE update on a 640 x 400 desktop. F8 r (the view asked for
// again), F8 s (the overview) and Alt+F10, typed 3 s into the drip, are taken once the update is
// drawn: its incremental request comes before the requests of the two actions.
Scenario zrle_drip() {
  ts::zrle_encoder encoder;
  const std::string compressed = encoder.compress(std::string("\x01\x77", 2));
  const std::string update =
      one_rectangle(3, 4, 1, 1, zrle, ts::be32(static_cast<uint32_t>(compressed.size())) + compressed);
  const std::size_t drawn = requests + 10;
  Scenario scenario{"zrle_one_byte_a_second_drip_with_f8_actions",
                    concat(opening(640, 400), {Step::wait_until_received(requests),
                                               Step::drip(update, 1000ms), Step::never_answer()}),
                    {choose_mode(), {requests, 3000ms, with_f8({"r", "s"}) + std::string(alt_f10)}},
                    0,
                    farewell_screen()};
  scenario.server_receives = drawn + 10 + 10;
  scenario.update_requests = {start_full, start_incremental, start_incremental, start_full, {false, 0, 0, 640, 400}};
  return with_encoding(std::move(scenario), "zrle");
}

std::vector<Scenario> encoding_scenarios() {
  std::vector<Scenario> table;
  add_copy_rect_scenarios(table);
  for (const char mode : {'1', '3'}) table.push_back(desktop_size_scenario(mode));
  table.push_back(desktop_size_far_view_scenario());
  table.push_back(zrle_inflating_without_end());
  add_tile_limit_scenarios(table);
  table.push_back(zrle_flood());
  table.push_back(zrle_drip());
  return table;
}

class RobustnessEncodings : public ::testing::TestWithParam<Scenario> {};

TEST_P(RobustnessEncodings, EndsAsDesigned) { run_scenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HostileServers, RobustnessEncodings, ::testing::ValuesIn(encoding_scenarios()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace robustness
