#pragma once
// wayvnc, the VNC server of wlroots compositors, on a headless sway of its own, started for one
// test: sway without a GPU or input devices (WLR_BACKENDS=headless, WLR_RENDERER=pixman,
// WLR_LIBINPUT_NO_DEVICES=1) showing one output of a fixed size on a solid background colour, and
// wayvnc serving it on 127.0.0.1 at a free port, with no password. X clients run on sway's
// Xwayland; `grim` takes the compositor's own screenshot. An X client that is to get keys must
// be a window sway manages (x_test_client --managed): wlroots' window manager takes back the
// focus an override-redirect window gives itself unless the window came before it was watching.
//
// Sway refuses to run as root. A test run as root therefore runs sway, wayvnc and every program
// on the compositor as an unprivileged system user (compositor_user, made the first time it is
// missing, and left for the next run); a test run by anyone else runs them as its own user. They
// get a clean environment and a runtime directory of their own (XDG_RUNTIME_DIR, mode 0700),
// removed with everything in it when the object goes. The object stops what it started, and
// what sway started for it (swaybg, Xwayland), before it goes.
//
//   std::string why;
//   auto server = WayvncServer::start(why, {800, 600, "#336699"});
//   if (!server) GTEST_SKIP() << why;
//   auto scene = server->start_x_client({x_test_client_path(), "--managed", "--geometry", "200x100+40+30"}, why);
//   server->sway_command("[title=\"^x_test_client$\"] move absolute position 40 30", why);
//   auto shot = server->screenshot(why);

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/ppm_picture.h"

namespace test_support {

// The system user the compositor runs as when the tests run as root.
inline constexpr const char* compositor_user = "tavrel-sway";

class WayvncServer {
public:
    struct Options {
        int width = 640;
        int height = 480;
        std::string background = "#336699";  // the output's colour, as sway's config takes it
    };

    // Nullptr when a program is missing (`why` names its Debian package) or would not start
    // (`why` holds the logs).
    static std::unique_ptr<WayvncServer> start(std::string& why, const Options& options);
    ~WayvncServer();
    WayvncServer(const WayvncServer&) = delete;
    WayvncServer& operator=(const WayvncServer&) = delete;

    std::uint16_t port() const { return port_; }
    const Options& options() const { return options_; }

    // sway's and wayvnc's logs so far. wayvnc runs with -v, so it logs every client that comes
    // and goes.
    std::string log() const;
    size_t wayvnc_log_size() const { return wayvnc_->log_size(); }
    // Waits until wayvnc has logged that a client has gone (in its log from byte `from` on).
    bool wait_for_client_gone(std::chrono::milliseconds timeout, size_t from = 0) const;

    // Starts an X client on Xwayland as the compositor's user, with its standard input and
    // output as ChildProcess gives them. A program named by its path is copied into the runtime
    // directory first, so that the user can run it wherever the build is. Nullptr with `why`.
    std::unique_ptr<ChildProcess> start_x_client(std::vector<std::string> command, std::string& why);
    // Runs a sway command (as swaymsg takes it: "[title=x] move absolute position 10 20"); false
    // with `why` (what swaymsg said) when sway refused it or found no window it names.
    bool sway_command(const std::string& command, std::string& why);
    // Xwayland's display (":N"), asked of sway the first time; empty with `why` when that fails.
    std::string x_display(std::string& why);
    // Where Xwayland has the pointer (xdotool getmouselocation), or none: Xwayland knows it
    // only while the pointer is over an X window.
    std::optional<std::pair<int, int>> pointer_location();

    // The compositor's picture of its output as grim takes it (the pointer drawn in as the
    // output shows it), or none with `why`.
    std::optional<RgbPicture> screenshot(std::string& why);

private:
    explicit WayvncServer(Options options) : options_(std::move(options)) {}

    // Options for a program run on the compositor: its user, the runtime directory as its home
    // and working directory, and nothing of the test's own environment but PATH.
    ChildOptions compositor_options(std::vector<EnvironmentEdit> environment) const;
    std::vector<EnvironmentEdit> wayland_environment() const;
    // The processes that still run with this runtime directory in their environment.
    std::vector<pid_t> processes_left() const;

    Options options_;
    std::optional<ChildOptions::Identity> user_;  // none: the test's own
    std::string runtime_directory_;
    std::string wayland_display_;  // the socket's name in the runtime directory
    std::string ipc_socket_;       // sway's, a full path
    std::string x_display_;
    std::unique_ptr<ChildProcess> sway_;
    std::unique_ptr<ChildProcess> wayvnc_;
    std::uint16_t port_ = 0;
    int screenshots_ = 0;
};

}  // namespace test_support
