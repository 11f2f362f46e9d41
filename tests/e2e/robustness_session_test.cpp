// Hostile servers once the session runs: every message cut at every field by a close or a reset,
// huge rectangle counts and sizes, colour maps of 65535 entries, cut texts of 4 GiB, unknown
// message types and encodings, a one-byte-a-second drip, and floods. A cut-off stream ends in the
// farewell (status 0) once the connection is gone; a stream the viewer cannot frame ends in the
// farewell with a one-line reason (status 1); a stream that keeps coming ends at the user's Alt+F10.

#include <gtest/gtest.h>

#include <functional>

#include "robustness_scenario.h"
#include "support/rfb_messages.h"

namespace robustness {
namespace {

namespace ts = test_support;

const std::string update = ts::framebuffer_update({ts::solid_rectangle(10, 20, 4, 2, 0x42)});
const std::string colour_map = ts::set_colour_map_entries(0, {{0xFFFF, 0, 0}, {0, 0x8000, 0xFFFF}});
const std::string cut_text = ts::server_cut_text("hello");

// A field of a message and the offset just behind it.
struct Cut {
  const char* field;
  std::size_t at;
};

// The message sent up to `at` and then the connection closed (or reset): every field of the
// message cut in its middle and at its end, so that each of the handler's waits meets a stream
// that stops.
void add_truncations(std::vector<Scenario>& table, const std::string& message_name,
                     const std::string& message, const std::vector<Cut>& cuts, bool reset) {
  for (const Cut& cut : cuts) {
    Scenario scenario{message_name + "_cut_" + cut.field + (reset ? "_reset" : "_closed"),
                      concat(session_start(), {Step::send(message.substr(0, cut.at)),
                                               reset ? Step::reset() : Step::close()}),
                      {choose_mode()}, 0, farewell_screen()};
    scenario.closes_connection = !reset;
    table.push_back(std::move(scenario));
  }
}

std::string rectangle_in_encoding(uint32_t encoding) {
  return ts::framebuffer_update_header(1) + ts::raw_rectangle_header(0, 0, 4, 4).replace(8, 4, ts::be32(encoding)) +
         std::string(16, '\x01');
}

// What a scenario's server sends, built when the scenario runs.
using Bytes = std::function<std::string()>;

// Ends in the farewell once the server has closed, in display mode `mode`.
Scenario closed_after(std::string name, Bytes bytes, char mode = '1') {
  return {std::move(name),
          ServerScript::built_by([bytes] { return concat(session_start(), {Step::send(bytes()), Step::close()}); }),
          {choose_mode(mode)}, 0, farewell_screen()};
}
Scenario closed_after(std::string name, std::string bytes, char mode = '1') {
  return closed_after(std::move(name), Bytes([bytes] { return bytes; }), mode);
}

// Ends in the farewell with `reason` (status 1), however the server goes on.
Scenario refused(std::string name, std::string bytes, std::string reason) {
  return {std::move(name), concat(session_start(), {Step::send(std::move(bytes)), Step::never_answer()}),
          {choose_mode()}, 1, farewell_screen(reason)};
}

// A server that sends `bytes` without waiting for any request, for as long as the viewer takes
// them within `for_at_most`, and then the user's Alt+F10.
Scenario flood(std::string name, Bytes bytes, std::chrono::milliseconds for_at_most) {
  Scenario scenario{std::move(name), ServerScript::built_by([bytes, for_at_most] {
                      Step send = Step::send(bytes());
                      send.timeout = for_at_most;
                      return concat(session_start(), {send, Step::never_answer()});
                    }),
                    {choose_mode(), at_script_end(alt_f10)}, 0, farewell_screen()};
  scenario.server_may_fail = true;  // the viewer holds the server back: its send may not finish
  return scenario;
}

std::string many_small_rectangles(uint16_t count) {
  std::string message = ts::framebuffer_update_header(count);
  for (uint16_t i = 0; i < count; ++i) message += ts::raw_rectangle_header(i % 320, 5, 1, 1) + "\x33";
  return message;
}

std::vector<Scenario> session_scenarios() {
  std::vector<Scenario> table;
  const std::vector<Cut> update_cuts = {
      {"in_padding", 1},           {"in_rectangle_count", 3},   {"after_update_header", 4},
      {"in_x", 5},                 {"after_x", 6},              {"in_y", 7},
      {"after_y", 8},              {"in_width", 9},             {"after_width", 10},
      {"in_height", 11},           {"after_height", 12},        {"in_encoding", 14},
      {"after_rectangle_header", 16}, {"after_first_pixel", 17}, {"after_first_row", 20},
      {"before_last_pixel", 23}};
  add_truncations(table, "update", update, update_cuts, false);
  add_truncations(table, "update", update,
                  {{"in_width", 9}, {"after_rectangle_header", 16}, {"after_first_row", 20}}, true);
  add_truncations(table, "colour_map", colour_map,
                  {{"in_padding", 1}, {"in_first_colour", 3}, {"in_count", 5}, {"after_header", 6},
                   {"in_first_red", 7}, {"in_first_blue", 11}, {"after_first_entry", 12},
                   {"in_last_entry", 15}},
                  false);
  add_truncations(table, "colour_map", colour_map, {{"in_count", 5}, {"after_first_entry", 12}}, true);
  add_truncations(table, "cut_text", cut_text,
                  {{"in_padding", 2}, {"in_length", 6}, {"after_length", 8}, {"in_text", 10}}, false);
  add_truncations(table, "cut_text", cut_text, {{"in_length", 6}}, true);

  // The same cut in mid-rectangle in the other two display modes.
  for (const char mode : {'2', '3'}) {
    Scenario scenario = closed_after(std::string("update_cut_after_first_row_closed_mode_") + mode,
                                     update.substr(0, 20), mode);
    table.push_back(scenario);
  }

  // Huge counts and sizes: what is claimed is never held.
  table.push_back(closed_after("update_65535_rectangles_one_sent",
                               ts::framebuffer_update_header(65535) + ts::raw_rectangle_header(0, 0, 1, 1) + "\x07"));
  table.push_back(closed_after("update_65535_by_65535_with_1_mib_of_pixels", Bytes([] {
    return ts::framebuffer_update_header(1) + ts::raw_rectangle_header(0, 0, 65535, 65535) + std::string(1 << 20, '\x21');
  })));
  table.push_back(closed_after("update_4096_by_4096_whole", Bytes([] {
    return ts::framebuffer_update({ts::solid_rectangle(0, 0, 4096, 4096, 0x5A)}) + ts::bell();
  })));
  table.push_back(closed_after("update_far_off_screen",
                               ts::framebuffer_update({ts::solid_rectangle(65000, 65000, 300, 300, 0x11)}), '3'));
  const std::vector<ts::Rgb16> entries(65535, ts::Rgb16{0x1234, 0x5678, 0x9ABC});
  for (const char mode : {'1', '2', '3'}) {
    table.push_back(closed_after(std::string("colour_map_65535_entries_mode_") + mode,
                                 Bytes([entries] { return ts::set_colour_map_entries(0, entries) + update; }), mode));
  }
  table.push_back(closed_after("colour_map_65535_claimed_100_sent",
                               ts::set_colour_map_entries(0, {entries.begin(), entries.begin() + 100}).replace(4, 2, ts::be16(65535))));
  table.push_back(closed_after("cut_text_4gib_claimed_1_mib_sent", Bytes([] {
    return ts::server_cut_text(std::string(1 << 20, 'c')).replace(4, 4, ts::be32(0xFFFFFFFF));
  })));
  // A cut text of the largest length, all of it: consumed as it comes, never kept, and the update
  // after it framed (its incremental request is the last thing the viewer sends; the server closes
  // once it has come, as the viewer says farewell as soon as the connection is gone).
  {
    Scenario scenario{"cut_text_4gib_whole_then_an_update",
                      concat(session_start(), {Step::send(ts::server_cut_text("").replace(4, 4, ts::be32(0xFFFFFFFF))),
                                               Step::send_repeated("clipboard\n", 0xFFFFFFFF, 80s),
                                               Step::send(update), Step::wait_until_received(requests_received + 10),
                                               Step::close()}),
                      {choose_mode()}, 0, farewell_screen()};
    scenario.server_receives = requests_received + 10;
    table.push_back(std::move(scenario));
  }

  // Messages the viewer cannot frame: a one-line reason and status 1.
  for (const int type : {4, 7, 127, 255}) {
    table.push_back(refused("unknown_message_type_" + std::to_string(type), update + std::string(1, static_cast<char>(type)),
                            "The server sent message type " + std::to_string(type) + ", which this client does not know."));
  }
  table.push_back(refused("encoding_hextile", rectangle_in_encoding(5),
                          "The server sent a rectangle in encoding 5, which was not asked for."));
  table.push_back(refused("encoding_cursor_pseudo", rectangle_in_encoding(0xFFFFFF11),
                          "The server sent a rectangle in encoding -239, which was not asked for."));

  // One byte a second: the viewer waits out a slow update without a time limit. Alt+F10, pressed
  // while the update is drawn, is taken once it is whole: the incremental request after it shows
  // the update was finished first.
  {
    const std::string small_update = ts::framebuffer_update({ts::solid_rectangle(3, 4, 1, 1, 0x77)});
    Scenario scenario{"one_byte_a_second_drip",
                      concat(session_start(), {Step::drip(small_update, 1000ms), Step::never_answer()}),
                      {choose_mode(), {requests_received, 3000ms, std::string(alt_f10)}}, 0, farewell_screen()};
    scenario.server_receives = requests_received + 10;
    table.push_back(std::move(scenario));
  }

  // Floods, sent without waiting for requests: the viewer's memory stays bounded however far the
  // server runs ahead of the drawing. 80 MiB is more than the memory bound.
  constexpr std::size_t flood_size = 80u << 20;
  table.push_back(flood("flood_of_bells", [] { return std::string(flood_size, '\x02'); }, 5000ms));
  table.push_back(flood("flood_of_small_rectangles", [] {
    const std::string one_update = many_small_rectangles(65535);
    std::string updates;
    while (updates.size() < flood_size) updates += one_update;
    return updates;
  }, 5000ms));
  table.push_back(closed_after("flood_of_full_screen_updates", Bytes([] {
    const std::string one_screen = ts::framebuffer_update({ts::solid_rectangle(0, 0, 320, 200, 0x3C)});
    std::string updates;
    for (int i = 0; i < 300; ++i) updates += one_screen;
    return updates;
  })));
  return table;
}

class RobustnessSession : public ::testing::TestWithParam<Scenario> {};

TEST_P(RobustnessSession, EndsAsDesigned) { run_scenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HostileServers, RobustnessSession, ::testing::ValuesIn(session_scenarios()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace robustness
