#pragma once
// What the command line asked for. parse_options reads the arguments into `options`, or into the
// message to print instead of a run (--help, --version, a usage error); it never ends the process
// and never prints, so main decides both and tests read the result.
//
// An option is one field here and one row of the table in options.cpp (its name, its value's
// name if it takes one, its help line, and what it does); command_line.h has the machinery.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/server_argument.h"

namespace client {

inline constexpr std::string_view program_name = "tavrel";

// Where the emulated screen is shown; `best` leaves it to main (a window when a display is
// available, else the terminal, else headless).
enum class frontend_choice { best, window, terminal, headless };

// How the terminal draws graphics modes (--terminal-graphics): asked of the terminal, or as told.
enum class terminal_graphics { automatic, sixel, kitty, blocks };

struct options {
    frontend_choice frontend = frontend_choice::best;  // the last of --window/--terminal/--headless
    std::string password_file;  // --passwd: a VNC password file to answer with; empty: ask
    bool true_colour = false;   // --true-colour: ask for 8-bit true colour instead of a colour map
    std::string snapshot_file;  // --snapshot: where to save the first full picture as PNG; empty: none
    std::optional<server_argument> server;  // SERVER: answers the address and port prompts
    char display_mode_key = 0;  // --mode: '1', '2' or '3' answers the display-mode menu; 0: ask
    // --encodings: the encodings to ask for, in order of preference, Raw among them; empty: Raw
    // alone, announced as the viewer always has.
    std::vector<int32_t> encodings;
    terminal_graphics graphics = terminal_graphics::automatic;  // --terminal-graphics
    bool fullscreen = false;  // --fullscreen: the window covers the display
};

// What to print instead of a run: `text` (whole lines) goes to standard output when the status is
// exit_normal (--help, --version), else to standard error (exit_usage), then the program ends
// with `exit_status`.
struct exit_message {
    std::string text;
    int exit_status = 0;

    bool to_standard_error() const;
};

using parse_result = std::variant<options, exit_message>;

// `arguments` are the command line without the program's name.
parse_result parse_options(std::span<const std::string_view> arguments);
parse_result parse_options(int argc, const char* const* argv);

// "tavrel 0.2.0": the name and the version CMake's project() gives.
std::string version_text();
// The --help text: usage, every option with its help line, the frontend rule, the session keys.
std::string help_text();

}  // namespace client
