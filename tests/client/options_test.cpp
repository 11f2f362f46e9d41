// The program's own command line: each option, what ends the reading early (--help, --version)
// and the usage errors, as parse_options gives them to main.

#include "client/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/end_of_run.h"

namespace client {

// Lets GoogleTest name the choice in a failure message. It has to be in the enum's own namespace,
// where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, frontend_choice choice) {
    switch (choice) {
        case frontend_choice::best: return out << "best";
        case frontend_choice::window: return out << "window";
        case frontend_choice::terminal: return out << "terminal";
        case frontend_choice::headless: return out << "headless";
    }
    // Reached only by a value that is none of the enumerators, which is then shown as its number.
    return out << "frontend_choice(" << static_cast<int>(choice) << ")";
}

}  // namespace client

namespace {

using client::exit_message;
using client::frontend_choice;
using client::options;
using client::parse_options;
using client::parse_result;

// Names the command line in failure messages, with a blank before each argument: {"--mode", "4"}
// gives " --mode 4". A list holding one empty argument gives a single blank, so it is not mistaken
// for "(none)".
std::string describe(const std::vector<std::string_view>& arguments) {
    std::string text;
    for (const std::string_view argument : arguments) text.append(" ").append(argument);
    return text.empty() ? "(none)" : text;
}

// The arguments are given without the program's name, as parse_options takes them in its
// one-argument form.
struct FrontendCase {
    std::vector<std::string_view> arguments;
    frontend_choice expected;
};

// A second frontend option is no error: it replaces the first, whichever two they are. With none
// given the choice is left at best.
TEST(Options, EachFrontendOptionAndTheLastOneWins) {
    const FrontendCase cases[] = {
        {{}, frontend_choice::best},
        {{"--window"}, frontend_choice::window},
        {{"--terminal"}, frontend_choice::terminal},
        {{"--headless"}, frontend_choice::headless},
        {{"--window", "--headless"}, frontend_choice::headless},
        {{"--headless", "--terminal"}, frontend_choice::terminal},
    };
    for (const FrontendCase& c : cases) {
        const parse_result result = parse_options(c.arguments);
        const options* parsed = std::get_if<options>(&result);
        // The text after << is evaluated only if the assertion fails. That matters here, since
        // std::get<exit_message> throws when the result holds options.
        ASSERT_NE(parsed, nullptr) << describe(c.arguments) << ": " << std::get<exit_message>(result).text;
        EXPECT_EQ(parsed->frontend, c.expected) << describe(c.arguments);
    }
}

// Both spellings, "--passwd FILE" and "--passwd=FILE", must give the same name. The blank in "a
// file" shows that the value is taken whole and not split.
TEST(Options, PasswdAndSnapshotTakeAFileName) {
    struct FileCase {
        std::string_view option;
        // A pointer to member, so that one loop can check either option against the field it
        // fills.
        std::string options::*field;
    };
    for (const FileCase c : {FileCase{"--passwd", &options::password_file}, FileCase{"--snapshot", &options::snapshot_file}}) {
        // Needs a name of its own: the string_view in the second argument list points into it and
        // must stay valid through the inner loop.
        const std::string joined = std::string(c.option) + "=/home/u/a file";
        for (const std::vector<std::string_view>& arguments :
             {std::vector<std::string_view>{c.option, "/home/u/a file"}, std::vector<std::string_view>{joined}}) {
            const parse_result result = parse_options(arguments);
            ASSERT_TRUE(std::holds_alternative<options>(result)) << describe(arguments);
            EXPECT_EQ(std::get<options>(result).*c.field, "/home/u/a file") << describe(arguments);
        }
        // Without the option the field is empty, which is how a run without a file is told from
        // one with it. That is why an empty name after '=' is refused in the usage errors below.
        EXPECT_TRUE((std::get<options>(parse_options(std::vector<std::string_view>{})).*c.field).empty()) << c.option;
    }
}

// std::get throws if parse_options gave an exit message instead, so a refused option also fails
// the test.
TEST(Options, TrueColourIsAskedFor) {
    EXPECT_TRUE(std::get<options>(parse_options(std::vector<std::string_view>{"--true-colour"})).true_colour);
    EXPECT_FALSE(std::get<options>(parse_options(std::vector<std::string_view>{})).true_colour);
}

// Leaving --terminal-graphics out means the same as giving it "auto". The option does not pick the
// terminal frontend by itself in this check; only the graphics field is looked at.
TEST(Options, TerminalGraphicsAndFullScreenAreTaken) {
    EXPECT_EQ(std::get<options>(parse_options(std::vector<std::string_view>{})).graphics, client::terminal_graphics::automatic);
    const std::pair<std::string_view, client::terminal_graphics> kinds[] = {{"auto", client::terminal_graphics::automatic},
                                                                     {"sixel", client::terminal_graphics::sixel},
                                                                     {"kitty", client::terminal_graphics::kitty},
                                                                     {"blocks", client::terminal_graphics::blocks}};
    for (const auto& [name, kind] : kinds) {
        EXPECT_EQ(std::get<options>(parse_options(std::vector<std::string_view>{"--terminal-graphics", name})).graphics, kind)
            << name;
    }
    EXPECT_TRUE(std::get<options>(parse_options(std::vector<std::string_view>{"--fullscreen"})).fullscreen);
    EXPECT_FALSE(std::get<options>(parse_options(std::vector<std::string_view>{})).fullscreen);
}

// Options and the server may come in any order. The "3" after --mode is that option's value, so it
// is not taken for the server, and --headless is still read as an option after the server.
TEST(Options, ServerAndModeAnswerThePromptsAndTheMenu) {
    const std::vector<std::string_view> arguments = {"--mode", "3", "[::1]:2", "--headless"};
    const parse_result result = parse_options(arguments);
    ASSERT_TRUE(std::holds_alternative<options>(result)) << std::get<exit_message>(result).text;
    const options& parsed = std::get<options>(result);
    ASSERT_TRUE(parsed.server.has_value());
    // The brackets only mark where the address ends and are not part of the host. The 2 after them
    // is a display number, so the port is 5900 + 2 = 5902.
    EXPECT_EQ(parsed.server->host, "::1");
    EXPECT_EQ(parsed.server->port, 5902);
    // The key is kept as the character '3', not the number 3, as if it had been typed at the menu.
    // So 0 is free to mean that no mode was given.
    EXPECT_EQ(parsed.display_mode_key, '3');
    EXPECT_EQ(parsed.frontend, frontend_choice::headless);

    const options none = std::get<options>(parse_options(std::vector<std::string_view>{}));
    EXPECT_FALSE(none.server.has_value()) << "no server: the prompts ask";
    EXPECT_EQ(none.display_mode_key, 0) << "no mode: the menu waits for a key";
    // The keys 1 and 2 go through the "=" spelling, as 3 went through the separate one above.
    for (const char key : {'1', '2'}) {
        const std::string argument = std::string("--mode=") + key;
        const std::vector<std::string_view> given = {argument};
        EXPECT_EQ(std::get<options>(parse_options(given)).display_mode_key, key);
    }
}

// Names are parted by commas, blanks or tabs, and empty ones between them are skipped. A repeated
// name counts at its first place only, so "rre,rre,raw,rre" gives {2, 0}. Raw, 0, is added at the
// end unless the list names it, in which case it keeps its place. "fast" stands for 16, 1, 5, -223
// where it is written: "rre,fast" gives 2, those four, then 0.
TEST(Options, EncodingsAreTakenInOrderWithRawLastUnlessNamed) {
    struct EncodingsCase {
        std::string_view value;
        std::vector<int32_t> expected;
    };
    const EncodingsCase cases[] = {
        {"zrle,copyrect", {16, 1, 0}},
        {"zrle copyrect", {16, 1, 0}},
        {" hextile, ,rre\t", {5, 2, 0}},
        {"raw,zrle", {0, 16}},
        {"desktop-size", {-223, 0}},
        {"rre,rre,raw,rre", {2, 0}},
        {"fast", {16, 1, 5, -223, 0}},
        {"rre,fast", {2, 16, 1, 5, -223, 0}},
    };
    for (const EncodingsCase& c : cases) {
        // Joined with "=", so a value with blanks or a tab in it reaches the parser as one
        // argument.
        const std::string joined = "--encodings=" + std::string(c.value);
        const parse_result result = parse_options(std::vector<std::string_view>{joined});
        ASSERT_TRUE(std::holds_alternative<options>(result)) << joined << ": " << std::get<exit_message>(result).text;
        EXPECT_EQ(std::get<options>(result).encodings, c.expected) << joined;
    }
    EXPECT_TRUE(std::get<options>(parse_options(std::vector<std::string_view>{})).encodings.empty())
        << "without the option: Raw alone, as always";
}

// The stream is not a column of its own: whether the message goes to standard error follows from
// the exit status.
struct MessageCase {
    std::vector<std::string_view> arguments;
    std::string text;
    int exit_status;
};

// Messages are compared whole, so a change of wording, or of the final newline, has to be made
// here too.
TEST(Options, HelpVersionAndUsageErrorsEndTheReadingWithAMessage) {
    // Taken from the program itself, so these rows only show that the help is what gets printed.
    // Its content is checked in HelpListsEveryOptionInOneColumn.
    const std::string help = client::help_text();
    const std::string version = "tavrel " TAVREL_VERSION "\n";
    // Some rows turn on fine distinctions. Short options are not bundled ("-hv") and long ones not
    // abbreviated ("--wind"). After "--" everything is an argument, so "--window" becomes the
    // server and "x" is the one too many. A lone "-" is an argument as well. "--mode" has no value
    // at all, while "--mode=" has an empty one that fails the check of the keys, hence the two
    // different messages.
    const MessageCase cases[] = {
        {{"--help"}, help, exit_normal},
        {{"-h"}, help, exit_normal},
        {{"--version"}, version, exit_normal},
        // Read left to right: what comes first decides.
        {{"--headless", "--help", "--foo"}, help, exit_normal},
        {{"--foo", "--help"}, "tavrel: unknown option --foo (try --help)\n", exit_usage},
        {{"--version", "--help"}, version, exit_normal},
        // Usage errors.
        {{"--foo"}, "tavrel: unknown option --foo (try --help)\n", exit_usage},
        {{"-x"}, "tavrel: unknown option -x (try --help)\n", exit_usage},
        {{"-hv"}, "tavrel: unknown option -hv (try --help)\n", exit_usage},
        {{"--Window"}, "tavrel: unknown option --Window (try --help)\n", exit_usage},
        {{"--wind"}, "tavrel: unknown option --wind (try --help)\n", exit_usage},
        // What follows '=' of a mistyped option may be a secret: it is not echoed.
        {{"--pasword=hunter2"}, "tavrel: unknown option --pasword (try --help)\n", exit_usage},
        {{"--window=yes"}, "tavrel: --window takes no value (try --help)\n", exit_usage},
        {{"--help=all"}, "tavrel: --help takes no value (try --help)\n", exit_usage},
        {{"--passwd"}, "tavrel: --passwd needs a value (try --help)\n", exit_usage},
        {{"--passwd="}, "tavrel: --passwd needs a file name (try --help)\n", exit_usage},
        {{"--snapshot"}, "tavrel: --snapshot needs a value (try --help)\n", exit_usage},
        {{"--snapshot="}, "tavrel: --snapshot needs a file name (try --help)\n", exit_usage},
        // One server at most.
        {{"127.0.0.1", "extra"}, "tavrel: unexpected argument extra (try --help)\n", exit_usage},
        {{"desk", "-"}, "tavrel: unexpected argument - (try --help)\n", exit_usage},
        {{"--", "--window", "x"}, "tavrel: unexpected argument x (try --help)\n", exit_usage},
        // A server that cannot be read (parse_server_argument has every way), and the menu's keys.
        {{"desk:"}, "tavrel: no display number after ':' in desk: (try --help)\n", exit_usage},
        {{""}, "tavrel: SERVER is empty (try --help)\n", exit_usage},
        {{"--mode", "4"}, "tavrel: --mode takes 1, 2 or 3 (try --help)\n", exit_usage},
        {{"--mode=12"}, "tavrel: --mode takes 1, 2 or 3 (try --help)\n", exit_usage},
        {{"--mode="}, "tavrel: --mode takes 1, 2 or 3 (try --help)\n", exit_usage},
        {{"--mode"}, "tavrel: --mode needs a value (try --help)\n", exit_usage},
        {{"--terminal-graphics", "iterm"}, "tavrel: --terminal-graphics takes auto, sixel, kitty or blocks (try --help)\n",
         exit_usage},
        {{"--encodings", "zrle,tight"},
         "tavrel: --encodings: no encoding is called tight; there are zrle, hextile, rre, copyrect, raw, "
         "desktop-size, and fast (try --help)\n",
         exit_usage},
        {{"--encodings=ZRLE"},
         "tavrel: --encodings: no encoding is called ZRLE; there are zrle, hextile, rre, copyrect, raw, "
         "desktop-size, and fast (try --help)\n",
         exit_usage},
        {{"--encodings= , "}, "tavrel: --encodings needs at least one encoding (try --help)\n", exit_usage},
    };
    for (const MessageCase& c : cases) {
        const parse_result result = parse_options(c.arguments);
        // Null if the arguments were accepted. The assertion below then ends the test before the
        // pointer is used.
        const exit_message* message = std::get_if<exit_message>(&result);
        ASSERT_NE(message, nullptr) << describe(c.arguments) << " was accepted";
        EXPECT_EQ(message->text, c.text) << describe(c.arguments);
        EXPECT_EQ(message->exit_status, c.exit_status) << describe(c.arguments);
        // What was asked for, help or version, goes to standard output with exit_normal; an error
        // goes to standard error.
        EXPECT_EQ(message->to_standard_error(), c.exit_status != exit_normal) << describe(c.arguments);
    }
}

// With nothing after it the marker adds no server and is no error, and the options before it still
// count.
TEST(Options, AnEndOfOptionsMarkerAloneIsAccepted) {
    const std::vector<std::string_view> arguments = {"--terminal", "--"};
    const parse_result result = parse_options(arguments);
    ASSERT_TRUE(std::holds_alternative<options>(result));
    EXPECT_EQ(std::get<options>(result).frontend, frontend_choice::terminal);
}

TEST(Options, ArgcAndArgvSkipTheProgramName) {
    // Read as an option, argv[0] would ask for the help text.
    const char* argv[] = {"--help", "--headless", nullptr};
    // The count includes the program's name, so 2 leaves one argument to read.
    const parse_result result = parse_options(2, argv);
    ASSERT_TRUE(std::holds_alternative<options>(result)) << "argv[0] is the program, not an option";
    EXPECT_EQ(std::get<options>(result).frontend, frontend_choice::headless);

    const char* only_name[] = {"tavrel", nullptr};
    EXPECT_TRUE(std::holds_alternative<options>(parse_options(1, only_name)));
    // An argc of 0 is possible too: there is no name to skip, and argv starts with its terminating
    // null pointer. It must give options, just as a name alone does.
    EXPECT_TRUE(std::holds_alternative<options>(parse_options(0, only_name + 1)));
}

// The table must be kept in step with the help text by hand: an option missing here goes
// unnoticed. The order of the lines is not checked, since each search starts at the top of the
// text.
TEST(Options, HelpListsEveryOptionInOneColumn) {
    const std::string help = client::help_text();
    EXPECT_TRUE(help.starts_with("Usage: tavrel [OPTION]... [SERVER]\n")) << help;
    struct Line {
        std::string_view label;
        std::string_view help;
    };
    const Line lines[] = {
        {"SERVER", "HOST, HOST:N, HOST::PORT, [IPv6]:N, [IPv6]::PORT or :N"},
        {"--window", "the emulated screen in a window (needs a display)"},
        {"--fullscreen", "the window covers the whole display (the picture scaled, its aspect kept)"},
        {"--terminal", "the emulated screen in this terminal"},
        {"--terminal-graphics KIND", "graphics modes in the terminal: auto (ask it), sixel, kitty or blocks"},
        {"--headless", "no display: keys from standard input, the last text screen on standard output"},
        {"--passwd FILE", "the password from FILE, a VNC password file (vncpasswd)"},
        {"--mode N", "answer the display-mode menu with N: 1, 2 or 3"},
        {"--true-colour", "ask for 8-bit true colour (truer colours in modes 2 and 3)"},
        {"--snapshot FILE", "save the server's first full picture to FILE as PNG, then end"},
        {"--encodings LIST", "ask for the encodings in LIST: zrle hextile rre copyrect raw desktop-size; fast"},
        {"-h, --help", "this text"},
        {"--version", "the program's name and version"},
    };
    // 0 means not known yet. The first line sets the column and the others are held to it; a real
    // column is never 0, as the text is searched for from the label on and stands behind it.
    size_t help_column = 0;
    for (const Line& line : lines) {
        // The line break and two blanks before the label tie it to the start of a line. The blank
        // after it keeps "--terminal" from matching "--terminal-graphics KIND".
        const size_t label_at = help.find("\n  " + std::string(line.label) + " ");
        ASSERT_NE(label_at, std::string::npos) << "missing: " << line.label << " in:\n" << help;
        const size_t text_at = help.find(line.help, label_at);
        ASSERT_NE(text_at, std::string::npos) << "missing: " << line.help << " in:\n" << help;
        // Counted from the line break before the label, so it is one more than the offset within
        // the line. This is the same for each line and does not disturb the comparison.
        const size_t column = text_at - label_at;
        if (help_column == 0) help_column = column;
        EXPECT_EQ(column, help_column) << line.label << ": the help texts start in one column";
        // The 3 skips the line break and the two blanks. From the label's end to the help text
        // there may be only blanks, which also shows that the text found belongs to this label and
        // not to a later line.
        EXPECT_EQ(help.find_first_not_of(' ', label_at + 3 + line.label.size()), text_at) << line.label;
    }
    EXPECT_NE(help.find("\nSERVER as other VNC viewers take it: HOST:N is display N, port 5900 + N"), std::string::npos)
        << help;
    // ends_with, not find: nothing may follow the line about the keys.
    EXPECT_TRUE(help.ends_with("Alt+F10 ends a session; in a terminal Ctrl+] does too.\n")) << help;
}

}  // namespace
