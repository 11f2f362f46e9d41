// Hostile servers during the start-up: silent, garbage and cut-off greetings, security fields,
// failure notices and ServerInits cut at every field, and lengths of 4 GiB; in RFB 3.8, lists of
// 255 security types and reasons of 4 GiB; and servers that refuse again what the viewer retries
// (RFB 3.3, then 3.8; colour-mapped pixels, then true colour). Each ends in one of the start-up's
// ways out (the connection closed, status 1, the dialogue left on the screen), or, where the viewer
// is meant to wait for the user (the security wait, the mode menu, the main loop), in the user's
// Escape or Alt+F10.

#include <gtest/gtest.h>

#include <map>

#include "robustness_scenario.h"
#include "support/rfb_messages.h"

namespace robustness {
namespace {

namespace ts = test_support;

const std::string greeting = ts::rfb_greeting();
const std::string init = ts::server_init(320, 200, 8, "hostile");

std::string init_claiming_name(uint32_t length, std::string_view name) {
  return ts::server_init(320, 200, 8, name).replace(20, 4, ts::be32(length));
}

// Up to the security type: the greeting, answered.
std::vector<Step> greeted() { return {Step::send(greeting), Step::wait_until_received(12)}; }
// Up to ServerInit: the security type 1, answered with ClientInit.
std::vector<Step> accepted() {
  return concat(greeted(), {Step::send(ts::security_type(1)), Step::wait_until_received(client_init_received)});
}

// --- RFB 3.8 ------------------------------------------------------------------------------------
// The viewer speaks 3.8 only to a server that announced it and refused 3.3: the first connection
// refuses (in 3.8's framing: no security types, then the reason), the second is greeted again and
// answered in 3.8. Steps after these are the second connection's.
const std::string greeting_3_8 = ts::rfb_greeting("003.008");
const std::string refusal_of_3_3 = "Version 3.3 is not supported";

// No security types, and the reason.
std::string no_security_types(std::string_view reason) {
  return std::string(1, '\0') + ts::be32(static_cast<uint32_t>(reason.size())) + std::string(reason);
}

std::vector<Step> speaking_3_8() {
  return {Step::send(greeting_3_8), Step::wait_until_received(12), Step::send(no_security_types(refusal_of_3_3)),
          Step::next_connection(), Step::send(greeting_3_8), Step::wait_until_received(12)};
}

std::vector<std::string> after_3_8_greeting(std::vector<std::string> rows) {
  std::vector<std::string> screen = {"Server RFB version: 003.008",
                                     "Sending client RFB version: 003.003",
                                     "Connection failed notice from server!",
                                     ts::reason_length_row(refusal_of_3_3.size()),
                                     "Reason: " + refusal_of_3_3,
                                     "Server refused RFB 3.3; trying RFB 3.8.",
                                     "Server RFB version: 003.008",
                                     "Sending client RFB version: 003.008"};
  screen.insert(screen.end(), rows.begin(), rows.end());
  return screen;
}

// The 255 bytes of a security list: every type but None and VNC Authentication (0 and 3 to 255),
// and then `last`.
std::string list_of_255_types(uint8_t last) {
  std::string list(1, '\xFF');
  list += '\0';
  for (int type = 3; type <= 255; ++type) list += static_cast<char>(type);
  return list + static_cast<char>(last);
}

// The line that names the types of list_of_255_types(255) (the names as the servers' documentation
// gives them), as the rows of an 80-column screen show it.
std::vector<std::string> unsupported_types_rows() {
  const std::map<int, std::string> names = {
      {5, "RA2"},    {6, "RA2ne"},     {16, "Tight"}, {17, "Ultra"}, {18, "TLS"},
      {19, "VeNCrypt"}, {20, "SASL"},  {21, "MD5"},   {22, "xvp"},   {30, "Apple Remote Desktop"},
      {113, "MSLogonII"}, {129, "Unix Login"}};
  std::string line = "Server offers no security type Tavrel supports: ";
  const std::string types = list_of_255_types(255).substr(1);
  for (std::size_t i = 0; i < types.size(); ++i) {
    const int type = static_cast<uint8_t>(types[i]);
    line += (i == 0 ? "" : ", ") + std::to_string(type);
    if (names.contains(type)) line += " (" + names.at(type) + ")";
  }
  line += ".";
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < line.size(); at += 80) {
    std::string row = line.substr(at, 80);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

// A reason of 4 GiB of which 1 MiB comes: 1024 bytes of it are kept, and "Reason: " and they fill
// 12 rows and 72 columns.
std::vector<std::string> reason_rows(char letter) {
  std::vector<std::string> rows = {"Reason: " + std::string(72, letter)};
  for (int row = 0; row < 11; ++row) rows.push_back(std::string(80, letter));
  rows.push_back(std::string(72, letter));
  return rows;
}

std::string counted_4gib(char letter) { return ts::be32(0xFFFFFFFF) + std::string(1 << 20, letter); }

std::vector<std::string> concat_rows(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Bytes the viewer has sent once the ServerInit has come on the second connection: 12 on the
// first, then the version, the choice of None and ClientInit.
constexpr std::size_t client_init_3_8 = 12 + 12 + 1 + 1;

Scenario receiving(Scenario scenario, std::size_t bytes) {
  scenario.server_receives = bytes;
  return scenario;
}

std::vector<Scenario> rfb_3_8_scenarios() {
  const std::string no_password = "Server requires no password authentication.";
  return {
      // Refused as 3.3 and again as 3.8: told, and no third try.
      {"rfb_3_3_refused_then_3_8_refused",
       concat(speaking_3_8(), {Step::send(no_security_types("Too many security failures")), Step::close()}),
       {}, 1,
       after_3_8_greeting({"Connection failed notice from server!", " 26", "Reason: Too many security failures"})},
      // 255 types, none of them known: each named in one line, status 1.
      {"security_list_of_255_unsupported_types", concat(speaking_3_8(), {Step::send(list_of_255_types(255)), Step::never_answer()}),
       {}, 1, unsupported_types_rows()},
      // 255 types with None last: chosen, its SecurityResult read, and the session runs.
      {"security_list_of_255_types_none_last",
       concat(speaking_3_8(), {Step::send(list_of_255_types(1)), Step::wait_until_received(13),
                               Step::send(ts::be32(0)), Step::wait_until_received(14),
                               Step::send(init), Step::never_answer()}),
       {{client_init_3_8, 0ms, "1"}, {client_init_3_8 + 20 + 8 + 20, 0ms, std::string(alt_f10)}}, 0,
       farewell_screen()},
      // Reasons of 4 GiB, with no security types and after a failed SecurityResult: nothing is sent
      // after them (the two versions, and on the second connection the choice of None).
      receiving({"rfb_3_8_refusal_reason_4gib_streamed",
                 concat(speaking_3_8(), {Step::send(std::string(1, '\0') + counted_4gib('x')), Step::never_answer()}),
                 {}, 1,
                 after_3_8_greeting(concat_rows({"Connection failed notice from server!", " 4294967295"}, reason_rows('x'))),
                 true, true},
                12 + 12),
      receiving({"rfb_3_8_security_result_reason_4gib_streamed",
                 concat(speaking_3_8(), {Step::send(std::string("\x01\x01", 2)), Step::wait_until_received(13),
                                         Step::send(ts::be32(1) + counted_4gib('y')), Step::never_answer()}),
                 {}, 1, after_3_8_greeting(concat_rows({no_password, "Authentication failed."}, reason_rows('y'))),
                 true, true},
                12 + 12 + 1),
  };
}

// The mode comes from the command line in the two below: a key typed while the viewer reconnects
// would be dropped by the new greeting's wait (which reads only the keys that leave), and the menu
// would wait for another.
Scenario in_mode_1(Scenario scenario) {
  scenario.arguments = {"--mode", "1"};
  return scenario;
}

// Colour-mapped pixels refused (the connection closed at SetPixelFormat, before any message), and
// on the new connection true colour refused the same way: the viewer tries once only, so the
// second close is a server that has gone, and the session ends in the farewell.
Scenario colour_refused_twice() {
  const std::vector<Step> refusing = {Step::send(greeting), Step::wait_until_received(12),
                                      Step::send(ts::security_type(1)), Step::wait_until_received(client_init_received),
                                      Step::send(init), Step::wait_until_received(client_init_received + 20)};
  return in_mode_1({"colour_map_refused_then_true_colour_refused",
                    concat(concat(refusing, {Step::next_connection()}), concat(refusing, {Step::close()})), {}, 0,
                    farewell_screen()});
}

// Refused as RFB 3.3, then colour-mapped pixels refused on the 3.8 connection: the true-colour
// connection speaks 3.8 from its start (a 3.3 reply would read the security list as a 3.3 type
// and fail), and the session runs to the user's Alt+F10, typed once its update requests are in.
Scenario rfb_3_8_then_colour_refused() {
  const std::vector<Step> none_accepted = {Step::send(std::string("\x01\x01", 2)), Step::wait_until_received(13),
                                           Step::send(ts::be32(0)), Step::wait_until_received(14), Step::send(init)};
  std::vector<Step> steps = concat(speaking_3_8(), none_accepted);
  steps = concat(steps, {Step::wait_until_received(14 + 20), Step::next_connection(), Step::send(greeting_3_8),
                         Step::wait_until_received(12)});
  steps = concat(steps, none_accepted);
  steps = concat(steps, {Step::wait_until_received(14 + 20 + 8 + 20), Step::never_answer()});
  return in_mode_1({"rfb_3_3_refused_then_colour_map_refused_in_3_8", steps, {at_script_end(alt_f10)}, 0,
                    farewell_screen()});
}

const std::vector<std::string> versions = {"Server RFB version: 003.003",
                                           "Sending client RFB version: 003.003"};
std::vector<std::string> versions_then(std::vector<std::string> rows) {
  rows.insert(rows.begin(), versions.begin(), versions.end());
  return rows;
}

// The end where the security wait waits for the user: a server that stops short of four bytes
// leaves it running (closed connection or not) until Escape.
Scenario waits_in_security(std::string name, std::vector<Step> server, std::vector<std::string> screen) {
  return {std::move(name), std::move(server), {at_script_end(escape)}, 0, std::move(screen)};
}

std::vector<Scenario> opening_scenarios() {
  const std::string connecting = "Connecting to server...";
  const std::string no_password = "Server requires no password authentication.";
  const std::string asks_password = "Server requires password authentication.";
  const std::string closed_before_greeting = "Server closed the connection before its greeting.";
  const std::vector<std::string> redial_refused = {
      "Server refused 8-bit colour-mapped pixels; trying 8-bit true colour.",
      "Could not connect to 127.0.0.1 port {port}: connection refused."};
  Scenario security_reset =
      waits_in_security("security_cut_after_3_reset", concat(greeted(), {Step::send(std::string(3, '\0')), Step::reset()}),
                        versions_then({"User aborted with ESC key!"}));
  security_reset.closes_connection = false;
  std::vector<Scenario> table = {
      // Nothing within the 10 s wait; a close before the greeting is told at once.
      {"never_answers", {Step::never_answer()}, {}, 1, {connecting}},
      {"closes_at_once", {Step::close()}, {}, 1, {connecting, "", closed_before_greeting}},
      // A reset that comes before the viewer's connect has finished is a failed open, one after it a
      // close before the greeting: either line may come.
      {"resets_at_once", {Step::reset()}, {}, 1, {connecting, "", "{any}"}, false},
      waits_in_security("greeting_cut_after_RFB", {Step::send("RFB "), Step::close()},
                        {"Server RFB version:", versions[1], "User aborted with ESC key!"}),
      waits_in_security("greeting_cut_in_version", {Step::send("RFB 003."), Step::close()},
                        {"Server RFB version: 003.", versions[1], "User aborted with ESC key!"}),
      waits_in_security("greeting_without_line_end", {Step::send("RFB 003.003"), Step::close()},
                        versions_then({"User aborted with ESC key!"})),
      // Garbage: no "RFB ", so no reply; what follows is read as the security type and ServerInit.
      {"garbage_greeting_http", {Step::send("HTTP/1.1 400 Bad Request\r\n\r\n"), Step::never_answer()},
       {}, 1, {connecting}},
      // 1064 bytes: greeting, security type, ServerInit and the 1024 bytes kept of its name, so
      // none is left over for the session however the reads split them.
      {"garbage_greeting_binary", {Step::send(std::string(12 + 4 + 24 + 1024, '\xFF')), Step::never_answer()},
       {{1, 0ms, "1"}, at_script_end(alt_f10)}, 0, farewell_screen()},
      // The security field cut off: the wait goes on until the user leaves.
      waits_in_security("security_none", concat(greeted(), {Step::close()}),
                        versions_then({"User aborted with ESC key!"})),
      waits_in_security("security_cut_after_2", concat(greeted(), {Step::send(std::string(2, '\0')), Step::close()}),
                        versions_then({"User aborted with ESC key!"})),
      security_reset,
      waits_in_security("security_never_sent", concat(greeted(), {Step::never_answer()}),
                        versions_then({"User aborted with ESC key!"})),
      // Failure notices: no length, a cut reason, and a length of 4 GiB.
      {"failure_notice_without_length", concat(greeted(), {Step::send(ts::security_type(0)), Step::close()}),
       {}, 1, versions},
      {"failure_notice_cut_in_length", concat(greeted(), {Step::send(ts::security_type(0) + ts::be16(0)), Step::close()}),
       {}, 1, versions},
      {"failure_notice_cut_in_reason",
       concat(greeted(), {Step::send(ts::security_type(0) + ts::be32(26) + "Too many"), Step::close()}),
       {}, 1, versions_then({"Connection failed notice from server!", " 26", "Reason: Too many"})},
      {"failure_notice_reason_4gib",
       concat(greeted(), {Step::send(ts::security_type(0) + ts::be32(0xFFFFFFFF) + "short"), Step::close()}),
       {}, 1, versions_then({"Connection failed notice from server!", " 4294967295", "Reason: short"})},
      // 1032 characters: the reason kept to its first 1024 bytes fills 12 rows and 72 columns.
      {"failure_notice_reason_4gib_streamed",
       concat(greeted(), {Step::send(ts::security_type(0) + ts::be32(0xFFFFFFFF) + std::string(1 << 20, 'x')),
                          Step::never_answer()}),
       {}, 1, {std::string(80, 'x'), std::string(72, 'x')}, true, true},
      // VNC Authentication: a challenge that never comes, or comes cut off, ends the start-up. The
      // password request comes with the greeting, so the password typed once the viewer has
      // answered reaches the prompt rather than the security wait (which swallows keys).
      {"password_challenge_never_sent", {Step::send(greeting + ts::security_type(2)), Step::never_answer()},
       {{12, 0ms, "pw\r"}}, 1, versions_then({asks_password, "Password: **"})},
      {"password_challenge_cut", {Step::send(greeting + ts::security_type(2) + "01234567"), Step::wait_until_received(12),
                                  Step::close()},
       {{12, 0ms, "pw\r"}}, 1, versions_then({asks_password, "Password: **"})},
      {"password_result_never_sent",
       {Step::send(greeting + ts::security_type(2) + std::string(16, 'c')), Step::wait_until_received(28),
        Step::never_answer()},
       {{12, 0ms, "pw\r"}}, 1, versions_then({asks_password, "Password: **"})},
      // ServerInit cut at its fields: fewer than 24 bytes within the 10 s wait end the start-up.
      {"server_init_none", concat(accepted(), {Step::close()}), {}, 1, {no_password}},
      {"server_init_cut_in_width", concat(accepted(), {Step::send(init.substr(0, 1)), Step::close()}), {}, 1, {no_password}},
      {"server_init_cut_after_height", concat(accepted(), {Step::send(init.substr(0, 4)), Step::close()}), {}, 1, {no_password}},
      {"server_init_cut_in_pixel_format", concat(accepted(), {Step::send(init.substr(0, 11)), Step::close()}), {}, 1, {no_password}},
      {"server_init_cut_in_name_length", concat(accepted(), {Step::send(init.substr(0, 22)), Step::reset()}),
       {}, 1, {no_password}, false},
      // The name: cut short, and claimed at 4 GiB (kept to 1024 bytes; what came after it is then
      // read by the session as messages). Closed before any message came, the session dials again
      // in true colour, and this server takes no second connection.
      {"server_init_cut_in_name", concat(accepted(), {Step::send(init.substr(0, 27)), Step::close()}),
       {choose_mode()}, 1, redial_refused},
      {"name_length_4gib", concat(accepted(), {Step::send(init_claiming_name(0xFFFFFFFF, "office")), Step::close()}),
       {choose_mode()}, 1, redial_refused},
      {"name_length_4gib_streamed",
       concat(accepted(), {Step::send(init_claiming_name(0xFFFFFFFF, "") + std::string(1 << 20, 'A')), Step::never_answer()}),
       {choose_mode()}, 1,
       farewell_screen("The server sent message type 65, which this client does not know."), true, true},
  };
  // While the menu waits nothing is read: a server that floods meanwhile is held back by the
  // connection, and Escape still leaves with the menu on the screen.
  Scenario flood_at_menu{"flood_while_the_menu_waits", ServerScript::built_by([] {
                           Step flood = Step::send(std::string(80u << 20, '\x02'));
                           flood.timeout = 3000ms;
                           return concat(opening(), {flood, Step::never_answer()});
                         }),
                         {at_script_end(escape)}, 0, {"Press escape to disconnect and exit."}};
  flood_at_menu.server_may_fail = true;
  table.push_back(std::move(flood_at_menu));
  for (Scenario& scenario : rfb_3_8_scenarios()) table.push_back(std::move(scenario));
  table.push_back(colour_refused_twice());
  table.push_back(rfb_3_8_then_colour_refused());
  return table;
}

class RobustnessOpening : public ::testing::TestWithParam<Scenario> {};

TEST_P(RobustnessOpening, EndsAsDesigned) { run_scenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HostileServers, RobustnessOpening, ::testing::ValuesIn(opening_scenarios()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace robustness
