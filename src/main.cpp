// Reads the command line, picks a frontend, builds the machine, installs the drivers and runs the
// client on it.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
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

std::unique_ptr<pc::Frontend> make_frontend(frontend_choice kind) {
#ifdef TAVREL_HAVE_WINDOW
    if (kind == frontend_choice::window || (kind == frontend_choice::best && pc::WindowFrontend::available())) {
        return std::make_unique<pc::WindowFrontend>();
    }
#else
    if (kind == frontend_choice::window) throw std::runtime_error("this build has no window frontend (SDL2 was missing)");
#endif
#ifdef TAVREL_HAVE_TERMINAL
    if (kind == frontend_choice::terminal || (kind == frontend_choice::best && pc::TerminalFrontend::available())) {
        return std::make_unique<pc::TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO);
    }
#else
    if (kind == frontend_choice::terminal) throw std::runtime_error("this build has no terminal frontend");
#endif
    return std::make_unique<pc::HeadlessFrontend>();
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
        frontend = make_frontend(command_line.frontend);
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
    int status = exit_normal;
    try {
        client::run_program(command_line);
    } catch (const end_of_run& end) {
        status = end.exit_status;
    }
    platform::bind_machine(nullptr);
    // The connection closes with the machine's driver; the frontend leaves the last screen.
    frontend->finish(machine);
    return status;
}
