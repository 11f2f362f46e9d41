// The command-line machinery on rules of its own, with the kinds the program's table has none of
// yet: an option with a value (long and short), a rule that refuses its value, and two
// positional arguments. Every rule writes what it was given into a record, in order.

#include "client/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/end_of_run.h"

namespace {

using client::exit_message;
using client::option_rule;
using client::options;
using client::parse_result;
using client::positional_rule;

// What the rules were given, as "name=value", in the order they were given it.
std::vector<std::string> record;

// The name is a template argument, so one body gives a separate plain function per name and each
// can stand in a constexpr table without captured state. Returning nullopt accepts the value and
// lets the reading go on.
template <const char* name>
std::optional<exit_message> note(options&, std::string_view value) {
    record.push_back(std::string(name) + "=" + std::string(value));
    return std::nullopt;
}

// Accepts exactly one character from '1' to '3': "2" is recorded as "mode=2", while "4", "12" and
// an empty value are refused and leave no record. The size is tested first because value[0] must
// not be read from an empty view, which "--mode=" produces.
std::optional<exit_message> refuse_unless_digit(options&, std::string_view value) {
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '3') {
        record.push_back("mode=" + std::string(value));
        return std::nullopt;
    }
    // Only the middle of the message is given here; the refused cases below expect it with the
    // "tavrel: " prefix and the "(try --help)" ending around it.
    return client::usage_error("--mode takes 1, 2 or 3");
}

// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can.
constexpr char passwd[] = "passwd";
constexpr char flag[] = "flag";
constexpr char server[] = "server";
constexpr char display[] = "display";

// The order matters to the help test, which expects the options listed as they stand here.
constexpr option_rule rules[] = {
    {"--flag", "", "", "a flag", note<flag>},
    {"--passwd", "-p", "FILE", "the password, read from FILE", note<passwd>},
    {"--mode", "", "N", "the display mode", refuse_unless_digit},
};
// Filled by position: the first bare argument goes to SERVER, the second to DISPLAY, and a third
// is refused as unexpected.
constexpr positional_rule positionals[] = {
    {"SERVER", "the server", note<server>},
    {"DISPLAY", "its display", note<display>},
};

// Brackets keep the argument boundaries visible in a failure message: {"-p", "a b"} becomes " [-p]
// [a b]".
std::string describe(const std::vector<std::string_view>& arguments) {
    std::string text;
    for (const std::string_view argument : arguments) text.append(" [").append(argument).append("]");
    return text.empty() ? "(none)" : text;
}

class CommandLine : public testing::Test {
protected:
    // The record is shared by all tests in this file, so entries left by an earlier one must go
    // first.
    void SetUp() override { record.clear(); }

    static parse_result parse(const std::vector<std::string_view>& arguments) {
        return client::parse_command_line(rules, positionals, arguments);
    }
};

struct AcceptedCase {
    std::vector<std::string_view> arguments;
    std::vector<std::string> record;
};

TEST_F(CommandLine, ValuesAndPositionalArgumentsReachTheirRules) {
    const AcceptedCase cases[] = {
        {{"--passwd", "secret"}, {"passwd=secret"}},
        {{"--passwd=secret"}, {"passwd=secret"}},
        {{"--passwd=a=b"}, {"passwd=a=b"}},
        {{"--passwd="}, {"passwd="}},
        {{"-p", "secret"}, {"passwd=secret"}},
        // The next argument is the value, whatever it looks like.
        {{"--passwd", "--flag"}, {"passwd=--flag"}},
        {{"-p", "-"}, {"passwd=-"}},
        {{"--flag"}, {"flag="}},
        {{"host"}, {"server=host"}},
        {{"host", "0"}, {"server=host", "display=0"}},
        {{"host", "--passwd", "f", "--flag", "1"}, {"server=host", "passwd=f", "flag=", "display=1"}},
        {{"-"}, {"server=-"}},
        {{"--", "--flag", "-p"}, {"server=--flag", "display=-p"}},
        {{"--flag", "--", "x"}, {"flag=", "server=x"}},
        {{"--mode", "2"}, {"mode=2"}},
    };
    for (const AcceptedCase& c : cases) {
        // SetUp runs once per test, not once per case, so each case needs its own clearing.
        record.clear();
        const parse_result result = parse(c.arguments);
        // The streamed std::get runs only when the assertion fails, which is when the result holds
        // an exit_message; on an accepted result it would throw.
        ASSERT_TRUE(std::holds_alternative<options>(result))
            << describe(c.arguments) << ": " << std::get<exit_message>(result).text;
        // Whole vectors are compared, so a missing, extra or reordered rule call fails the case.
        EXPECT_EQ(record, c.record) << describe(c.arguments);
    }
}

struct RefusedCase {
    std::vector<std::string_view> arguments;
    std::string text;
};

TEST_F(CommandLine, MissingAndRefusedValuesAndExtraArgumentsAreUsageErrors) {
    const RefusedCase cases[] = {
        {{"--passwd"}, "tavrel: --passwd needs a value (try --help)\n"},
        {{"-p"}, "tavrel: -p needs a value (try --help)\n"},
        {{"--flag", "--passwd"}, "tavrel: --passwd needs a value (try --help)\n"},
        {{"--flag=1"}, "tavrel: --flag takes no value (try --help)\n"},
        // A short alias is matched whole and carries no "=VALUE".
        {{"-p=secret"}, "tavrel: unknown option -p=secret (try --help)\n"},
        {{"-psecret"}, "tavrel: unknown option -psecret (try --help)\n"},
        {{"--mode", "4"}, "tavrel: --mode takes 1, 2 or 3 (try --help)\n"},
        {{"--mode=", "1"}, "tavrel: --mode takes 1, 2 or 3 (try --help)\n"},
        {{"a", "b", "c"}, "tavrel: unexpected argument c (try --help)\n"},
    };
    for (const RefusedCase& c : cases) {
        const parse_result result = parse(c.arguments);
        const exit_message* message = std::get_if<exit_message>(&result);
        // This has to be an ASSERT, since the checks below dereference the pointer, and get_if
        // gives null when the arguments were accepted.
        ASSERT_NE(message, nullptr) << describe(c.arguments) << " was accepted";
        EXPECT_EQ(message->text, c.text) << describe(c.arguments);
        EXPECT_EQ(message->exit_status, exit_usage) << describe(c.arguments);
    }
}

TEST_F(CommandLine, TheReadingStopsAtTheFirstError) {
    const std::vector<std::string_view> arguments = {"host", "--nope", "--flag"};
    EXPECT_TRUE(std::holds_alternative<exit_message>(parse(arguments)));
    // "host" stays recorded because rules are applied during the reading, not after all arguments
    // have been checked.
    EXPECT_EQ(record, std::vector<std::string>{"server=host"}) << "nothing after the error is applied";
}

TEST_F(CommandLine, HelpNamesValuesAndPositionalsInOneColumn) {
    EXPECT_EQ(client::describe_usage(positionals), " [OPTION]... [SERVER] [DISPLAY]");
    EXPECT_EQ(client::describe_usage({}), " [OPTION]...");
    // The widest entry, "-p, --passwd FILE", has 17 characters; with two spaces before and two
    // after, every description starts after 21 characters.
    EXPECT_EQ(client::describe_rules(rules, positionals),
              "  SERVER             the server\n"
              "  DISPLAY            its display\n"
              "  --flag             a flag\n"
              "  -p, --passwd FILE  the password, read from FILE\n"
              "  --mode N           the display mode\n");
}

}  // namespace
