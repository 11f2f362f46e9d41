#pragma once
// Reading a command line against a table of rules, the way most Unix programs do:
//
//   --name            an option without a value
//   --name VALUE      an option with a value: the next argument, whatever it looks like,
//   --name=VALUE      or the text after '=' (which may be empty)
//   -x [VALUE]        a short alias, matched whole (no bundling such as -hx)
//   WORD              a positional argument, given to the positional rules in order
//   -                 a positional argument too (by convention standard input)
//   --                everything after it is positional
//
// Arguments are taken from left to right; a rule may end the reading at once with a message
// (--help prints its text even when a bad option follows). Usage errors are one line:
// "tavrel: unknown option --foo (try --help)", "tavrel: --passwd needs a value (try --help)".

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/options.h"

namespace client {

// What a rule does with its argument: changes `target` and returns nothing, or returns the
// message that ends the reading (help text, or a usage_error for a value it refuses).
using rule_action = std::optional<exit_message> (*)(options& target, std::string_view value);

struct option_rule {
    std::string_view name;        // "--window"
    std::string_view alias;       // "-h", or empty
    std::string_view value_name;  // "FILE" when the option takes a value, empty when it takes none
    std::string_view help;        // one line for --help
    rule_action apply;            // `value` is empty for an option without one
};

// A positional argument: optional, taken in table order; one more than the table has is an error.
struct positional_rule {
    std::string_view name;  // "SERVER"
    std::string_view help;
    rule_action apply;
};

// "tavrel: <problem> (try --help)" with exit_usage.
exit_message usage_error(std::string_view problem);

parse_result parse_command_line(std::span<const option_rule> option_rules,
                                std::span<const positional_rule> positional_rules,
                                std::span<const std::string_view> arguments);

// The synopsis that follows "Usage: tavrel": " [OPTION]..." and each positional as " [NAME]".
std::string describe_usage(std::span<const positional_rule> positional_rules);
// One line a rule, "  -h, --help      this text", the help lines in one column.
std::string describe_rules(std::span<const option_rule> option_rules,
                           std::span<const positional_rule> positional_rules);

}  // namespace client
