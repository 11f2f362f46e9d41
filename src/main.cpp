// Picks a frontend, builds the machine, installs the drivers and runs the client on it.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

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

enum class frontend_kind { best, window, terminal, headless };

void print_help() {
    std::puts(
        "Usage: tavrel [--window | --terminal | --headless]\n"
        "A VNC (RFB 3.3) viewer on an emulated PC screen.\n"
        "\n"
        "  --window    the emulated screen in a window (needs a display)\n"
        "  --terminal  the emulated screen in this terminal\n"
        "  --headless  no display: keys from standard input, the last text screen on standard output\n"
        "  --help      this text\n"
        "\n"
        "Without an option: a window when a display is available, else the terminal, else headless.\n"
        "Alt+F10 ends a session; in a terminal Ctrl+] does too.");
}

std::optional<frontend_kind> parse_arguments(int argc, char** argv) {
    frontend_kind kind = frontend_kind::best;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            print_help();
            return std::nullopt;
        }
        if (arg == "--window") {
            kind = frontend_kind::window;
        } else if (arg == "--terminal") {
            kind = frontend_kind::terminal;
        } else if (arg == "--headless") {
            kind = frontend_kind::headless;
        } else {
            std::fprintf(stderr, "tavrel: unknown option %s (try --help)\n", argv[i]);
            std::exit(2);
        }
    }
    return kind;
}

std::unique_ptr<pc::Frontend> make_frontend(frontend_kind kind) {
#ifdef TAVREL_HAVE_WINDOW
    if (kind == frontend_kind::window || (kind == frontend_kind::best && pc::WindowFrontend::available())) {
        return std::make_unique<pc::WindowFrontend>();
    }
#else
    if (kind == frontend_kind::window) throw std::runtime_error("this build has no window frontend (SDL2 was missing)");
#endif
#ifdef TAVREL_HAVE_TERMINAL
    if (kind == frontend_kind::terminal || (kind == frontend_kind::best && pc::TerminalFrontend::available())) {
        return std::make_unique<pc::TerminalFrontend>(STDIN_FILENO, STDOUT_FILENO);
    }
#else
    if (kind == frontend_kind::terminal) throw std::runtime_error("this build has no terminal frontend");
#endif
    return std::make_unique<pc::HeadlessFrontend>();
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<frontend_kind> kind = parse_arguments(argc, argv);
    if (!kind) return 0;
    // A closed standard output must not kill the program before it restores the terminal.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<pc::Frontend> frontend;
    try {
        frontend = make_frontend(*kind);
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
        client::run_program();
    } catch (const end_of_run& end) {
        status = end.exit_status;
    }
    platform::bind_machine(nullptr);
    // The connection closes with the machine's driver; the frontend leaves the last screen.
    frontend->finish(machine);
    return status;
}
