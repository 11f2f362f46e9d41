/*
 * Turns an argument list into options by way of two rule tables, and prints the same tables as
 * help. parse_command_line walks the arguments once from left to right: options are looked up by
 * name or alias, the other words go to the positional rules in order, and each rule writes into
 * one options object. The first message, from a rule or from usage_error, is returned in place of
 * that object, so settings gathered before it are dropped.
 */
#include "client/command_line.h"

#include <algorithm>
#include <cstddef>

#include "common/end_of_run.h"

namespace client {

namespace {

const option_rule* find_rule(std::span<const option_rule> rules, std::string_view name) {
    for (const option_rule& rule : rules) {
        if (rule.name == name || (!rule.alias.empty() && rule.alias == name)) return &rule;
    }
    return nullptr;
}

// The size test keeps a lone "-" positional. Anything longer that starts with a dash counts as an
// option, so "-5" is looked up in the table as well.
bool looks_like_option(std::string_view argument) {
    return argument.size() > 1 && argument.front() == '-';
}

// The one source of an option's label: describe_rules measures it for the column width and then
// prints it, so the two must agree.
std::string rule_label(const option_rule& rule) {
    std::string label;
    if (!rule.alias.empty()) label.append(rule.alias).append(", ");
    label.append(rule.name);
    if (!rule.value_name.empty()) label.append(" ").append(rule.value_name);
    return label;
}

}  // namespace

exit_message usage_error(std::string_view problem) {
    std::string text;
    text.append(program_name).append(": ").append(problem).append(" (try --help)\n");
    return {std::move(text), exit_usage};
}

parse_result parse_command_line(std::span<const option_rule> option_rules,
                                std::span<const positional_rule> positional_rules,
                                std::span<const std::string_view> arguments) {
    options result;
    size_t positionals_taken = 0;
    bool options_ended = false;

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
            continue;
        }
        // After "--" the look of an argument no longer matters: "-- --help" gives the word
        // "--help" to the next positional rule.
        if (options_ended || !looks_like_option(argument)) {
            if (positionals_taken == positional_rules.size()) {
                return usage_error("unexpected argument " + std::string(argument));
            }
            const positional_rule& rule = positional_rules[positionals_taken++];
            if (std::optional<exit_message> message = rule.apply(result, argument)) return std::move(*message);
            continue;
        }

        // Only long options carry "=VALUE"; a short alias is matched whole.
        const bool is_long = argument.starts_with("--");
        // The first '=' splits the argument, so "--name=a=b" has the name "--name" and the value
        // "a=b". With npos, substr below takes the whole argument as the name.
        const size_t equals = is_long ? argument.find('=') : std::string_view::npos;
        const std::string_view name = argument.substr(0, equals);
        const option_rule* rule = find_rule(option_rules, name);
        // The name alone: a mistyped --passwd=... must not echo what followed it.
        if (!rule) return usage_error("unknown option " + std::string(name));

        std::string_view value;
        // An option without a value refuses any '=', even with nothing after it, as in "--help=".
        if (rule->value_name.empty()) {
            if (equals != std::string_view::npos) return usage_error(std::string(name) + " takes no value");
        } else if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // Moving the index on keeps the value from being read again as an argument. The value
            // is not examined, so "--" taken here does not end the options.
            value = arguments[++i];
        } else {
            return usage_error(std::string(name) + " needs a value");
        }
        if (std::optional<exit_message> message = rule->apply(result, value)) return std::move(*message);
    }
    return result;
}

std::string describe_usage(std::span<const positional_rule> positional_rules) {
    std::string synopsis = " [OPTION]...";
    for (const positional_rule& rule : positional_rules) synopsis.append(" [").append(rule.name).append("]");
    return synopsis;
}

std::string describe_rules(std::span<const option_rule> option_rules,
                           std::span<const positional_rule> positional_rules) {
    size_t width = 0;
    for (const positional_rule& rule : positional_rules) width = std::max(width, rule.name.size());
    for (const option_rule& rule : option_rules) width = std::max(width, rule_label(rule).size());

    std::string text;
    // The width must already cover every label, since the subtraction is unsigned and would wrap.
    // With a width of 10, "SERVER" gets 4 + 2 spaces and a label of 10 characters gets 2.
    const auto add_line = [&](std::string_view label, std::string_view help) {
        text.append("  ").append(label).append(width - label.size() + 2, ' ').append(help).append("\n");
    };
    for (const positional_rule& rule : positional_rules) add_line(rule.name, rule.help);
    for (const option_rule& rule : option_rules) add_line(rule_label(rule), rule.help);
    return text;
}

}  // namespace client
