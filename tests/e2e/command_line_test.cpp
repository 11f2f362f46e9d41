// The built program's command line: --help and --version print to standard output and end with
// status 0 before any frontend starts, an unknown option or a server that cannot be read is one
// line on standard error and status 2 (nothing is resolved or opened); and `cmake --install` puts a program that runs into the prefix's bin/.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "client/options.h"
#include "support/child_process.h"
#include "support/program_process.h"

namespace test_support {
namespace {

const std::string version_line = "tavrel " TAVREL_VERSION "\n";

struct CommandLineCase {
  std::vector<std::string> arguments;
  int exit_status;
  std::string output;
  std::string errors;
};

TEST(ProgramCommandLine, HelpAndVersionToStandardOutputAndUsageErrorsToStandardError) {
  const CommandLineCase cases[] = {
      {{"--help"}, 0, client::help_text(), ""},
      {{"-h"}, 0, client::help_text(), ""},
      {{"--version"}, 0, version_line, ""},
      {{"--foo"}, 2, "", "tavrel: unknown option --foo (try --help)\n"},
      {{"--headless", "desk", "extra"}, 2, "", "tavrel: unexpected argument extra (try --help)\n"},
      {{"--headless", "::5900"}, 2, "",
       "tavrel: no host before '::' in ::5900; an IPv6 address goes in brackets, as [::1]:1 or [::1]::5901 "
       "(try --help)\n"},
      {{"--headless", "[::1"}, 2, "", "tavrel: no ']' closes the address in [::1 (try --help)\n"},
      {{"--mode", "4", "desk"}, 2, "", "tavrel: --mode takes 1, 2 or 3 (try --help)\n"},
  };
  for (const CommandLineCase& c : cases) {
    std::vector<std::string> argv = {TAVREL_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ProgramProcess tavrel(argv);
    ASSERT_TRUE(tavrel.started()) << tavrel.error();
    EXPECT_EQ(tavrel.wait_for_exit(std::chrono::seconds(10)), c.exit_status) << c.arguments[0];
    EXPECT_EQ(tavrel.output(), c.output) << c.arguments[0];
    EXPECT_EQ(tavrel.errors(), c.errors) << c.arguments[0];
  }
}

TEST(ProgramInstall, InstallsARunnableProgramAndItsManualPageIntoThePrefix) {
  if (!on_search_path("cmake")) GTEST_SKIP() << "cmake is not on PATH";
  char pattern[] = "/tmp/tavrel-install-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path prefix = pattern;

  std::string log;
  const auto installed = run_command({"cmake", "--install", TAVREL_BUILD_DIR, "--prefix", prefix.string()}, {},
                                     std::chrono::seconds(60), &log);
  EXPECT_EQ(installed, 0) << log;
  const std::filesystem::path program = prefix / "bin" / "tavrel";
  EXPECT_TRUE(std::filesystem::exists(program)) << log;

  if (std::filesystem::exists(program)) {
    ProgramProcess tavrel({program.string(), "--version"});
    ASSERT_TRUE(tavrel.started()) << tavrel.error();
    EXPECT_EQ(tavrel.wait_for_exit(std::chrono::seconds(10)), 0) << tavrel.errors();
    EXPECT_EQ(tavrel.output(), version_line);
  }
  EXPECT_TRUE(std::filesystem::exists(prefix / "share" / "man" / "man1" / "tavrel.1")) << log;
  std::filesystem::remove_all(prefix);
}

}  // namespace
}  // namespace test_support
