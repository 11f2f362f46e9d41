// Hostile servers during the start-up: silent, garbage and cut-off greetings, security fields,
// failure notices and ServerInits cut at every field, and lengths of 4 GiB. Each ends in one of the
// start-up's ways out (the connection closed, status 1, the dialogue left on the screen), or, where
// the viewer is meant to wait for the user (the security wait, the mode menu, the main loop), in
// the user's Escape or Alt+F10.

#include <gtest/gtest.h>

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
  return table;
}

class RobustnessOpening : public ::testing::TestWithParam<Scenario> {};

TEST_P(RobustnessOpening, EndsAsDesigned) { run_scenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(HostileServers, RobustnessOpening, ::testing::ValuesIn(opening_scenarios()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace robustness
