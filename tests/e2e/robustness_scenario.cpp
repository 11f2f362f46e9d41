#include "robustness_scenario.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "support/farewell_text.h"
#include "support/program_process.h"
#include "support/rfb_messages.h"

namespace robustness {

namespace {

namespace ts = test_support;

// Far beyond every wait of the viewer's own (the longest chain in the start-up is 10 + 5 + 10 + 5
// seconds) and the slowest scenario: only a hang reaches it.
constexpr auto hang_limit = 90s;
// Peak resident memory allowed: a few times what a session needs, far below what holding a flood
// or a claimed length would take.
constexpr long memory_bound_kib = 64 * 1024;

// The text screen as the headless run writes it: one row a line.
std::vector<std::string> screen_rows(const std::string& output) {
  std::vector<std::string> rows;
  std::size_t from = 0;
  while (from < output.size()) {
    const std::size_t end = output.find('\n', from);
    rows.push_back(output.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return rows;
}

std::string show(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += "  |" + row + "\n";
  return text;
}

}  // namespace

void run_scenario(const Scenario& scenario) {
  const auto started = std::chrono::steady_clock::now();
  // The program starts before the server's script is built: a child's peak memory includes what
  // its parent held when it was forked, and a flood's script holds many megabytes. A small
  // quarantine when the program is built with AddressSanitizer, so that the bound measures the
  // program rather than the sanitizer's store of freed blocks.
  std::vector<std::string> command = {TAVREL_BINARY, "--headless"};
  command.insert(command.end(), scenario.arguments.begin(), scenario.arguments.end());
  ts::ProgramProcess tavrel(command, {"ASAN_OPTIONS=quarantine_size_mb=4"});
  ASSERT_TRUE(tavrel.started()) << tavrel.error();
  ts::ScriptedRfbServer server(scenario.server.steps());
  tavrel.write_input("127.0.0.1\n" + std::to_string(server.port()) + "\n");

  for (const Typing& typing : scenario.typing) {
    // A step the viewer never reaches shows in the checks below; the keys go in all the same.
    if (typing.after_received == Typing::script_done) {
      server.wait_for_script_done(hang_limit);
    } else {
      server.wait_for_received(typing.after_received, hang_limit);
    }
    std::this_thread::sleep_for(typing.delay);
    tavrel.write_input(typing.keys);
  }

  const std::optional<int> status = tavrel.wait_for_exit(hang_limit);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  // What was seen, for the record (docs/robustness.md); the checks follow.
  const std::vector<std::string> seen_rows = screen_rows(tavrel.output());
  std::printf("observed %s: status %s, peak %ld KiB, %.1f s, last row \"%s\"\n", scenario.name.c_str(),
              status ? std::to_string(*status).c_str() : "none",
              tavrel.peak_rss_kib(), took.count(), seen_rows.empty() ? "" : seen_rows.back().substr(0, 60).c_str());
  ASSERT_TRUE(status.has_value()) << "still running after " << hang_limit.count() << " s: a hang\n"
                                  << tavrel.errors();
  EXPECT_EQ(*status, scenario.exit_status) << tavrel.errors();
  EXPECT_EQ(tavrel.errors(), "") << "standard error should stay empty (a sanitizer report lands there)";
  EXPECT_LT(tavrel.peak_rss_kib(), memory_bound_kib) << "peak resident memory in KiB";

  // "{port}" in an expected row stands for the server's port.
  std::vector<std::string> expected_rows = scenario.screen_ends_with;
  for (std::string& row : expected_rows) {
    if (const std::size_t at = row.find("{port}"); at != std::string::npos) {
      row.replace(at, 6, std::to_string(server.port()));
    }
  }
  const std::size_t wanted = expected_rows.size();
  const bool ends_so = seen_rows.size() >= wanted &&
                       std::equal(expected_rows.begin(), expected_rows.end(),
                                  seen_rows.end() - static_cast<std::ptrdiff_t>(wanted),
                                  [](const std::string& want, const std::string& seen) {
                                    return want == "{any}" || want == seen;
                                  });
  EXPECT_TRUE(ends_so) << "the screen should end with\n" << show(expected_rows)
                       << "but it was\n" << show(seen_rows);

  if (scenario.closes_connection) {
    EXPECT_TRUE(server.wait_for_client_close(5s)) << "the viewer left the connection open";
  }
  for (const std::string& failure : server.failures()) std::printf("server: %s\n", failure.c_str());
  if (!scenario.server_may_fail) {
    EXPECT_TRUE(server.failures().empty()) << "the server's script failed: " << server.failures().front();
  }
  if (scenario.server_receives != 0) {
    EXPECT_EQ(server.received_size(), scenario.server_receives)
        << ts::hex(server.received().substr(0, 200));
  }
  if (!scenario.update_requests.empty()) {
    EXPECT_EQ(ts::update_requests(ts::split_client_messages(server.received())), scenario.update_requests)
        << "the update requests the viewer sent";
  }
}

std::vector<Step> opening(uint16_t width, uint16_t height) {
  return {Step::send(ts::rfb_greeting()), Step::wait_until_received(12),
          Step::send(ts::security_type(1)), Step::wait_until_received(client_init_received),
          Step::send(ts::server_init(width, height, 8, "hostile"))};
}

std::vector<Step> session_start(std::size_t encodings) {
  return concat(opening(), {Step::wait_until_received(requests_received_with(encodings))});
}

std::vector<Step> concat(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

Typing choose_mode(char key) { return {client_init_received, 0ms, std::string(1, key)}; }

Typing at_script_end(std::string_view keys) { return {Typing::script_done, 0ms, std::string(keys)}; }

std::vector<std::string> farewell_screen() { return ts::farewell_rows; }

std::vector<std::string> farewell_screen(const std::string& reason) {
  std::vector<std::string> rows = farewell_screen();
  rows.push_back(reason);
  return rows;
}

}  // namespace robustness
