#pragma once
// Real VNC servers that serve an X display, started for one test on 127.0.0.1: x11vnc on a private
// Xvfb, and TigerVNC's Xvnc (an X server and a VNC server in one). Each picks a free display number
// and a free port itself, so suites run side by side, and is stopped when the object goes. X
// clients for the test (x_test_client, xdotool) run on display(). With a password, the server
// checks it against a password file written by its own tool, which a test can hand the viewer.
//
//   std::string why;
//   auto server = XVncServer::start(XVncServer::Kind::x11vnc, why, {640, 480, "desk"});
//   if (!server) GTEST_SKIP() << why;

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/xvfb_display.h"

namespace test_support {

class XVncServer {
public:
    enum class Kind { x11vnc, xvnc };

    struct Options {
        int width = 640;
        int height = 480;
        std::string desktop_name = "tavrel test desktop";
        int depth = 24;  // x11vnc's Xvfb: 8, 16 or 24; Xvnc: 16 or 24
        // What the server asks of clients: nothing, a password (VNC authentication), or TLS only
        // (Xvnc alone; it then has nothing to offer an RFB 3.3 client).
        enum class Security { none, password, tls_only } security = Security::none;
        // With Security::password: the password, stored in a password file by the server's own
        // tool (x11vnc -storepasswd; TigerVNC's vncpasswd -f), which keeps what the format holds.
        std::string password = "tavrel-test";
        // Xvnc only: a view-only password too, the second half of a 16-byte file.
        std::string view_only_password;
        // x11vnc only: exchange selections with the first client at once. On its own x11vnc waits
        // until it believes a display manager has gone (45 s after a client came, on a display
        // with no window manager) before it creates the window that owns and asks for selections;
        // X11VNC_AVOID_WINDOWS=never in its environment skips that wait. (It still sends nothing
        // of the display's selections in a client's first 15 s, a delay built in.)
        bool x11vnc_selections_at_once = false;
    };

    // Nullptr when the server's program is missing or would not start; `why` then says which
    // package to install or what went wrong (with the server's log).
    static std::unique_ptr<XVncServer> start(Kind kind, std::string& why, const Options& options);
    ~XVncServer();
    XVncServer(const XVncServer&) = delete;
    XVncServer& operator=(const XVncServer&) = delete;

    Kind kind() const { return kind_; }
    const char* program() const { return kind_ == Kind::x11vnc ? "x11vnc" : "Xvnc"; }
    const std::string& display() const { return display_; }
    std::uint16_t port() const { return port_; }
    const Options& options() const { return options_; }
    // The password file the server reads (x11vnc -rfbauth, Xvnc -PasswordFile); empty without a
    // password.
    const std::string& password_file() const { return password_file_; }

    // Ends the server now (SIGTERM), as an administrator would.
    void stop() { server_->stop(); }

    // The server's log so far (both its streams).
    std::string log() const { return server_->log(); }
    size_t log_size() const { return server_->log_size(); }
    // Waits for the server to log that a client has gone (in the log from byte `from` on).
    bool wait_for_client_gone(std::chrono::milliseconds timeout, size_t from = 0) const;

    // Where the X pointer is on the display (xdotool getmouselocation), or none.
    std::optional<std::pair<int, int>> pointer_location() const;
    // Environment for X clients of this display.
    std::vector<EnvironmentEdit> x_environment() const;

private:
    XVncServer(Kind kind, Options options) : kind_(kind), options_(std::move(options)) {}
    // Writes password_file_ with the server's tool, in a folder of its own; false with `why`.
    bool write_password_file(std::string& why);

    Kind kind_;
    Options options_;
    std::unique_ptr<XvfbDisplay> xvfb_;  // x11vnc's display; Xvnc is its own
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::uint16_t port_ = 0;
    std::string password_folder_;  // removed with the server
    std::string password_file_;
};

// The package that provides each server's program, for skip messages.
std::string_view package_of(XVncServer::Kind kind);

// x_test_client (tests/support/peers), or empty when the build had no Xlib.
std::string x_test_client_path();

}  // namespace test_support
