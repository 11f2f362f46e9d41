// Reads the command line, picks a frontend, builds the machine, installs the drivers and runs the
// client on it.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "client/options.h"
#include "client/program.h"
#include "pc/drivers/mouse_driver.h"
#include "pc/drivers/tcp_driver.h"
#include "pc/frontends/headless/headless_frontend.h"
#include "pc/machine.h"
#include "platform/machine_binding.h"
#ifdef TAVREL_HAVE_TERMINAL
#include "pc/frontends/terminal/terminal_frontend.h"
#endif
#ifdef TAVREL_HAVE_WINDOW
#include "pc/frontends/window/window_frontend.h"
#endif

namespace {

using client::frontend_choice;

struct frontend_entry {
    frontend_choice kind;
    std::string_view name;
    bool (*available)();                      // null when this build lacks the frontend
    // Null when this build lacks the frontend; may throw.
    std::unique_ptr<pc::Frontend> (*make)(const client::options& command_line);
    std::string_view missing_because = {};    // said when a build without it is asked for it
};

bool always() {
    return true;
}

template <class Kind>
std::unique_ptr<pc::Frontend> make(const client::options&) {
    return std::make_unique<Kind>();
}

#ifdef TAVREL_HAVE_WINDOW
std::unique_ptr<pc::Frontend> make_window(const client::options& command_line) {
    pc::WindowOptions options;
    options.fullscreen = command_line.fullscreen;
    return std::make_unique<pc::WindowFrontend>(options);
}
#endif

#ifdef TAVREL_HAVE_TERMINAL
// The client's --terminal-graphics as the frontend's own choice (the two layers share no header).
pc::GraphicsChoice graphics_choice(client::terminal_graphics graphics) {
    switch (graphics) {
        case client::terminal_graphics::sixel:
            return pc::GraphicsChoice::sixel;
        case client::terminal_graphics::kitty:
            return pc::GraphicsChoice::kitty;
        case client::terminal_graphics::blocks:
            return pc::GraphicsChoice::blocks;
        case client::terminal_graphics::automatic:
            break;
    }
    return pc::GraphicsChoice::automatic;
}

std::unique_ptr<pc::Frontend> make_terminal(const client::options& command_line) {
    return std::make_unique<pc::TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO, graphics_choice(command_line.graphics));
}
#endif

// A snapshot run needs no keys once the command line has given the server and the mode: its end
// is the picture's, not that of standard input (a script's input may be closed from the start).
std::unique_ptr<pc::Frontend> make_headless(const client::options& command_line) {
    pc::HeadlessOptions options;
    options.end_when_input_ends = command_line.snapshot_file.empty();
    return std::make_unique<pc::HeadlessFrontend>(options);
}

// In the order `best` tries them; headless is always there, so `best` always finds one.
constexpr frontend_entry frontends[] = {
#ifdef TAVREL_HAVE_WINDOW
    {frontend_choice::window, "window", pc::WindowFrontend::available, make_window},
#else
    {frontend_choice::window, "window", nullptr, nullptr, "SDL2 was missing"},
#endif
#ifdef TAVREL_HAVE_TERMINAL
    {frontend_choice::terminal, "terminal", pc::TerminalFrontend::available, make_terminal},
#else
    {frontend_choice::terminal, "terminal", nullptr, nullptr},
#endif
    {frontend_choice::headless, "headless", always, make_headless},
};

// The one asked for, or for `best` the first this build has that can run here. Throws when the
// one asked for is not in this build.
const frontend_entry& pick_frontend(frontend_choice choice) {
    for (const frontend_entry& entry : frontends) {
        if (choice == frontend_choice::best) {
            if (entry.make && entry.available()) return entry;
        } else if (entry.kind == choice) {
            if (!entry.make) {
                std::string problem = "this build has no " + std::string(entry.name) + " frontend";
                if (!entry.missing_because.empty()) problem += " (" + std::string(entry.missing_because) + ")";
                throw std::runtime_error(problem);
            }
            return entry;
        }
    }
    throw std::logic_error("no frontend to pick");
}

}  // namespace

int main(int argc, char** argv) {
    const client::parse_result parsed = client::parse_options(argc, argv);
    if (const auto* message = std::get_if<client::exit_message>(&parsed)) {
        std::fputs(message->text.c_str(), message->to_standard_error() ? stderr : stdout);
        return message->exit_status;
    }
    const client::options& command_line = std::get<client::options>(parsed);
    // A closed standard output must not kill the program before it restores the terminal.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<pc::Frontend> frontend;
    try {
        frontend = pick_frontend(command_line.frontend).make(command_line);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tavrel: %s\n", failure.what());
        return exit_failure;
    }

    pc::Machine::install_signal_handlers();
    pc::Machine machine;
    machine.attach_frontend(frontend.get());
    pc::TcpDriver tcp_driver(machine);
    tcp_driver.install();
    // Without a pointing device the vector stays empty, and the client finds no mouse.
    if (frontend->has_pointing_device()) pc::install_mouse_driver(machine);

    platform::bind_machine(&machine);
    end_of_run end;
    try {
        client::run_program(command_line);
    } catch (const end_of_run& thrown) {
        end = thrown;
    }
    platform::bind_machine(nullptr);
    // An end the user did not ask for stays on the screen (in a window) until they have seen it;
    // the status is the run's, whatever dismisses it.
    if (end.unasked) frontend->wait_for_dismissal(machine);
    // The connection closes with the machine's driver; the frontend leaves the last screen.
    frontend->finish(machine);
    return end.exit_status;
}
