/*
 * Turns the command line into an options value, or into a message to print instead of a run.
 * parse_options hands two constant tables to parse_command_line, and their rows tie a name and a
 * help line to a handler. A handler either fills its field of the target and returns nothing, or
 * returns an exit_message, which serves usage errors as well as --help and --version. The help
 * text is built from the same tables, so a new row appears there without further work.
 */
#include "client/options.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "client/command_line.h"
#include "common/end_of_run.h"
#include "rfb/decoders/decoders.h"
#include "rfb/protocol.h"

#ifndef TAVREL_VERSION
#error "TAVREL_VERSION comes from CMake's project(tavrel VERSION ...)"
#endif

namespace client {

namespace {

// The choice is a template argument so that every instance has the plain handler signature a table
// row needs. Each call overwrites the field, so of several front-end options the last one handled
// wins.
template <frontend_choice choice>
std::optional<exit_message> choose_frontend(options& target, std::string_view) {
    target.frontend = choice;
    return std::nullopt;
}

// Only the name is checked and stored here; whether the file can be read shows later, in
// load_password_file.
std::optional<exit_message> take_password_file(options& target, std::string_view path) {
    if (path.empty()) return usage_error("--passwd needs a file name");
    target.password_file = path;
    return std::nullopt;
}

std::optional<exit_message> ask_true_colour(options& target, std::string_view) {
    target.true_colour = true;
    return std::nullopt;
}

std::optional<exit_message> take_snapshot_file(options& target, std::string_view path) {
    if (path.empty()) return usage_error("--snapshot needs a file name");
    target.snapshot_file = path;
    return std::nullopt;
}

std::optional<exit_message> take_display_mode(options& target, std::string_view key) {
    // Comparing the whole text turns away an empty value and one such as "12", so front() below
    // has exactly one character to take.
    if (key != "1" && key != "2" && key != "3") return usage_error("--mode takes 1, 2 or 3");
    target.display_mode_key = key.front();
    return std::nullopt;
}

std::optional<exit_message> take_server(options& target, std::string_view text) {
    auto parsed = parse_server_argument(text);
    // A std::string in the result is the complaint about the argument, passed on as a usage error;
    // otherwise the parsed server is moved out below.
    if (auto* problem = std::get_if<std::string>(&parsed)) return usage_error(*problem);
    target.server = std::get<server_argument>(std::move(parsed));
    return std::nullopt;
}

// What "fast" stands for in --encodings: the encodings that save the most bytes first, and
// DesktopSize.
constexpr std::string_view fast_encodings = "zrle,copyrect,hextile,desktop-size,raw";
constexpr std::string_view encoding_separators = ", \t";

// Calls `take(name)` for each name of a list separated by commas or blanks.
template <typename Take>
void for_each_name(std::string_view list, Take&& take) {
    // Starting at the first non-separator means leading, doubled and trailing separators produce
    // no empty names. For "zrle, raw" the first name is 0 to 4, the search then skips to 6, and
    // the second name is 6 to 9.
    size_t at = list.find_first_not_of(encoding_separators);
    while (at != std::string_view::npos) {
        // The last name has no separator after it; find_first_of then gives npos, and min brings
        // that back to the list's end.
        const size_t end = std::min(list.find_first_of(encoding_separators, at), list.size());
        take(list.substr(at, end - at));
        at = list.find_first_not_of(encoding_separators, end);
    }
}

// "zrle,copyrect" or "zrle copyrect": names in order of preference ("fast" stands for its list),
// Raw added last unless named. A name given twice counts where it first comes.
std::optional<exit_message> take_encodings(options& target, std::string_view list) {
    // Names are collected in a local list, and the target is written only once all checks have
    // passed, so a rejected list leaves it untouched.
    std::vector<int32_t> chosen;
    std::string unknown;
    const auto add = [&chosen, &unknown](std::string_view name) {
        const rfb::decoder* decoder = rfb::find_decoder_named(name);
        if (!decoder) {
            // Only the first unknown name is remembered for the message; the scan goes on over the
            // rest.
            if (unknown.empty()) unknown = name;
        } else if (std::ranges::find(chosen, decoder->encoding) == chosen.end()) {
            chosen.push_back(decoder->encoding);
        }
    };
    for_each_name(list, [&add](std::string_view name) {
        // "fast" is expanded where it stands, so its position counts: "raw,fast" gives raw, zrle,
        // copyrect, hextile, desktop-size, the second raw being skipped as a duplicate. The inner
        // walk calls add directly, so "fast" has no meaning inside its own list.
        if (name == "fast") {
            for_each_name(fast_encodings, add);
        } else {
            add(name);
        }
    });
    if (!unknown.empty()) {
        std::string known;
        // Every name is followed by ", ", which lets the message below close the list with "and
        // fast".
        for (const rfb::decoder& entry : rfb::all_decoders()) known.append(entry.option_name).append(", ");
        return usage_error("--encodings: no encoding is called " + unknown + "; there are " + known + "and fast");
    }
    // Reached by an empty value or one made of separators alone, such as ",".
    if (chosen.empty()) return usage_error("--encodings needs at least one encoding");
    if (std::ranges::find(chosen, rfb::encoding_raw) == chosen.end()) chosen.push_back(rfb::encoding_raw);
    target.encodings = std::move(chosen);
    return std::nullopt;
}

std::optional<exit_message> ask_fullscreen(options& target, std::string_view) {
    target.fullscreen = true;
    return std::nullopt;
}

std::optional<exit_message> take_terminal_graphics(options& target, std::string_view kind) {
    constexpr std::pair<std::string_view, terminal_graphics> kinds[] = {
        {"auto", terminal_graphics::automatic},
        {"sixel", terminal_graphics::sixel},
        {"kitty", terminal_graphics::kitty},
        {"blocks", terminal_graphics::blocks},
    };
    for (const auto& [name, value] : kinds) {
        // The match is exact, case included, so "Sixel" ends in the usage error.
        if (kind == name) {
            target.graphics = value;
            return std::nullopt;
        }
    }
    return usage_error("--terminal-graphics takes auto, sixel, kitty or blocks");
}

std::optional<exit_message> show_help(options&, std::string_view) {
    // The normal status is what sends this text to standard output, through to_standard_error.
    return exit_message{help_text(), exit_normal};
}

std::optional<exit_message> show_version(options&, std::string_view) {
    return exit_message{version_text() + "\n", exit_normal};
}

// In the order --help lists them.
constexpr option_rule option_rules[] = {
    {"--window", "", "", "the emulated screen in a window (needs a display)",
     choose_frontend<frontend_choice::window>},
    {"--fullscreen", "", "", "the window covers the whole display (the picture scaled, its aspect kept)",
     ask_fullscreen},
    {"--terminal", "", "", "the emulated screen in this terminal", choose_frontend<frontend_choice::terminal>},
    {"--terminal-graphics", "", "KIND",
     "graphics modes in the terminal: auto (ask it), sixel, kitty or blocks", take_terminal_graphics},
    {"--headless", "", "", "no display: keys from standard input, the last text screen on standard output",
     choose_frontend<frontend_choice::headless>},
    {"--passwd", "", "FILE", "the password from FILE, a VNC password file (vncpasswd)", take_password_file},
    {"--mode", "", "N", "answer the display-mode menu with N: 1, 2 or 3", take_display_mode},
    {"--true-colour", "", "", "ask for 8-bit true colour (truer colours in modes 2 and 3)", ask_true_colour},
    {"--snapshot", "", "FILE", "save the server's first full picture to FILE as PNG, then end", take_snapshot_file},
    {"--encodings", "", "LIST", "ask for the encodings in LIST: zrle hextile rre copyrect raw desktop-size; fast",
     take_encodings},
    {"--help", "-h", "", "this text", show_help},
    {"--version", "", "", "the program's name and version", show_version},
};

constexpr positional_rule positional_rules[] = {
    {"SERVER", "HOST, HOST:N, HOST::PORT, [IPv6]:N, [IPv6]::PORT or :N", take_server},
};

}  // namespace

bool exit_message::to_standard_error() const {
    return exit_status != exit_normal;
}

parse_result parse_options(std::span<const std::string_view> arguments) {
    return parse_command_line(option_rules, positional_rules, arguments);
}

parse_result parse_options(int argc, const char* const* argv) {
    // With argc 0 there is no program name to skip, and starting at argv + 1 would put the range's
    // start past its end. The views point into argv's own strings; nothing is copied here.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return parse_options(arguments);
}

std::string version_text() {
    return std::string(program_name) + " " + TAVREL_VERSION;
}

std::string help_text() {
    // The usage line and the rule descriptions follow the tables, but the paragraphs on SERVER,
    // the default front end and the keys are fixed text, to be changed by hand along with the
    // behaviour they describe.
    return "Usage: " + std::string(program_name) + describe_usage(positional_rules) +
           "\n"
           "A VNC (RFB 3.3 and 3.8) viewer on an emulated PC screen.\n"
           "\n" +
           describe_rules(option_rules, positional_rules) +
           "\n"
           "SERVER as other VNC viewers take it: HOST:N is display N, port 5900 + N (a number of 100\n"
           "or more is the port itself), HOST::PORT the port, HOST alone port 5900; an IPv6 address\n"
           "goes in brackets; :N is display N on this machine. Without SERVER the address and port\n"
           "are asked for.\n"
           "Without --window, --terminal or --headless: a window when a display is available, else the\n"
           "terminal, else headless.\n"
           "F8 then a key: the viewer's own actions (see the manual); F8 twice sends F8.\n"
           "Alt+F10 ends a session; in a terminal Ctrl+] does too.\n";
}

}  // namespace client
