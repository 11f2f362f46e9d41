/*
 * Starts one of two VNC servers as a child process and finds out which port it listens on and
 * which X display it serves. XVncServer::start prepares what the server needs, a password file or
 * an Xvfb display, then launches it until an attempt yields both a port and a display. The object
 * owns each resource as soon as it exists, so an early return cleans up through the destructor.
 * Facts about the running server are read from its output, which ties this code to the exact
 * wording of those lines.
 */
#include "support/x_vnc_servers.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace test_support {

namespace {

constexpr auto startup_timeout = std::chrono::seconds(30);
constexpr auto tool_timeout = std::chrono::seconds(20);
constexpr int port_attempts = 4;  // a port found free may be taken before the server binds it

// The number after `key` in `text` (up to the first character that is no digit), or -1.
long number_after(const std::string& text, std::string_view key, size_t from = 0) {
    // With "PORT=5901" and the key "PORT=", parsing starts just after the key and gives 5901. An
    // empty key matches at `from` itself, so the number is then read from there. A key with no
    // number after it gives -1, the same as a missing key.
    const size_t at = text.find(key, from);
    if (at == std::string::npos) return -1;
    const char* digits = text.c_str() + at + key.size();
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    return end == digits ? -1 : value;
}

const char* xvnc_security_types(XVncServer::Options::Security security) {
    switch (security) {
        case XVncServer::Options::Security::password:
            return "VncAuth";
        case XVncServer::Options::Security::tls_only:
            return "TLSNone,X509None";
        default:
            return "None";
    }
}

}  // namespace

std::string_view package_of(XVncServer::Kind kind) {
    return kind == XVncServer::Kind::x11vnc ? "x11vnc" : "tigervnc-standalone-server";
}

std::string x_test_client_path() {
#ifdef TAVREL_X_TEST_CLIENT
    return TAVREL_X_TEST_CLIENT;
#else
    return {};
#endif
}

std::unique_ptr<XVncServer> XVncServer::start(Kind kind, std::string& why, const Options& options) {
    std::unique_ptr<XVncServer> server(new XVncServer(kind, options));
    if (!on_search_path(server->program())) {
        why = std::string(server->program()) + " is not installed (Debian package " + std::string(package_of(kind)) + ")";
        return nullptr;
    }
    // The file has to exist before the launch, because the server's command line names it.
    if (options.security == Options::Security::password && !server->write_password_file(why)) return nullptr;
    // x11vnc shows a display that already runs, so Xvfb must be up first and its name known.
    // Xvnc's display name is filled in after it has started.
    if (kind == Kind::x11vnc) {
        server->xvfb_ = XvfbDisplay::start(why, options.width, options.height, options.depth);
        if (!server->xvfb_) return nullptr;
        server->display_ = server->xvfb_->name();
    }
    const std::string geometry = std::to_string(options.width) + "x" + std::to_string(options.height);
    // Each attempt asks for a new free port and launches a new process. The password file and the
    // Xvfb display are made once and shared by the attempts.
    for (int attempt = 0; attempt < port_attempts; ++attempt) {
        const std::string port = std::to_string(free_loopback_port());
        std::vector<std::string> command;
        if (kind == Kind::x11vnc) {
            // -norc: no settings from the user's ~/.x11vncrc; -forever: a client may come back.
            command = {"x11vnc", "-display", server->display_, "-localhost", "-rfbport", port,
                       "-desktop", options.desktop_name, "-forever", "-shared", "-norc"};
            if (options.security == Options::Security::tls_only) {
                why = "x11vnc is not started with TLS only here";
                return nullptr;
            }
            if (options.security == Options::Security::password) {
                command.insert(command.end(), {"-rfbauth", server->password_file_});
            } else {
                command.push_back("-nopw");
            }
        } else {
            // -displayfd 1: the display number it picked comes on standard output once X clients
            // can connect; the log goes to standard error.
            command = {"Xvnc", "-displayfd", "1", "-geometry", geometry, "-depth", std::to_string(options.depth), "-rfbport", port,
                       "-localhost", "-SecurityTypes", xvnc_security_types(options.security), "-desktop",
                       options.desktop_name, "-nolisten", "tcp"};
            if (options.security == Options::Security::password) {
                command.insert(command.end(), {"-PasswordFile", server->password_file_});
            }
        }
        std::vector<EnvironmentEdit> environment = {{"HOME", "/tmp"}};
        if (kind == Kind::x11vnc && options.x11vnc_selections_at_once) {
            environment.emplace_back("X11VNC_AVOID_WINDOWS", "never");
        }
        server->server_ = std::make_unique<ChildProcess>(command, environment);
        ChildProcess& process = *server->server_;
        if (!process.started()) {
            why = process.error();
            return nullptr;
        }
        // The text that shows the server is listening. It differs by program, and for x11vnc the
        // same line also carries the port.
        const char* listening = kind == Kind::x11vnc ? "PORT=" : "Listening for VNC connections";
        if (process.wait_for_text(listening, startup_timeout)) {
            if (kind == Kind::x11vnc) {
                server->port_ = static_cast<std::uint16_t>(number_after(process.log(), "PORT="));
            } else {
                server->port_ = static_cast<std::uint16_t>(std::stoi(port));
                // The display number comes as soon as the X side is ready, at about the same time.
                for (int i = 0; i < 200 && process.standard_output().find('\n') == std::string::npos; ++i) {
                    // At most 200 turns of 50 ms, so about 10 seconds. Waiting for the newline,
                    // not just the first digit, keeps a half-written display number from being
                    // used.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                // With the empty key the number is read from the start of the output: "99" and a
                // newline give the display ":99".
                const long number = number_after(process.standard_output(), "");
                if (number >= 0) server->display_ = ":" + std::to_string(number);
            }
            // A server that listens but gave no display number leaves display_ empty and counts as
            // a failed attempt.
            if (server->port_ != 0 && !server->display_.empty()) return server;
        }
        // Overwritten by each failed attempt, so after the last one it holds that attempt's log. A
        // later success doesn't clear it: callers must test the returned pointer, not `why`.
        why = std::string(server->program()) + " did not start:\n" + process.log();
        process.stop();
    }
    return nullptr;
}

XVncServer::~XVncServer() {
    // The server goes before Xvfb, since x11vnc is a client of that display. server_ is still null
    // when start gave up before launching anything.
    if (server_) server_->stop();
    server_.reset();
    xvfb_.reset();
    if (!password_folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(password_folder_, ignored);
    }
}

bool XVncServer::write_password_file(std::string& why) {
    // A writable array, because mkdtemp replaces the X's in place with the name it made. The
    // folder is open to its owner only.
    char folder[] = "/tmp/tavrel-vnc-password-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        why = std::string("no folder for the password file: ") + std::strerror(errno);
        return false;
    }
    // Recorded before any step that can fail, so the destructor removes the folder even when no
    // password gets stored.
    password_folder_ = folder;
    password_file_ = password_folder_ + "/passwd";
    if (kind_ == Kind::x11vnc) {
        if (!options_.view_only_password.empty()) {
            why = "x11vnc -storepasswd stores no view-only password";
            return false;
        }
        std::string output;
        const auto status = run_command({"x11vnc", "-storepasswd", options_.password, password_file_},
                                        {{"HOME", "/tmp"}}, tool_timeout, &output);
        if (status != 0) {
            why = "x11vnc -storepasswd failed:\n" + output;
            return false;
        }
        return true;
    }
    if (!on_search_path("vncpasswd")) {
        why = "vncpasswd is not installed (Debian package tigervnc-tools)";
        return false;
    }
    // With -f it reads the password, and a view-only one on a second line, from standard input
    // and writes the file's bytes to standard output.
    ChildProcess tool({"vncpasswd", "-f"});
    std::string lines = options_.password + "\n";
    if (!options_.view_only_password.empty()) lines += options_.view_only_password + "\n";
    tool.write_input(lines);
    // Ends the tool's input, so it can't go on waiting for a second line when there is just one
    // password.
    tool.close_input();
    const auto status = tool.wait_for_exit(tool_timeout);
    // The process may exit before its last output has been collected, so the output is read only
    // after this wait.
    tool.wait_for_output_end(std::chrono::seconds(5));
    const std::string stored = tool.standard_output();
    // No exit status at all also compares unequal to 0 and lands here. The stored form is 8 bytes
    // for each password, so 8 or 16 in total; another size means the tool wrote something else.
    if (status != 0 || (stored.size() != 8 && stored.size() != 16)) {
        why = "vncpasswd -f wrote " + std::to_string(stored.size()) + " bytes, status " +
              (status ? std::to_string(*status) : "none") + ":\n" + tool.standard_error();
        return false;
    }
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the server starts. Binary mode keeps the bytes as they are.
    std::ofstream(password_file_, std::ios::binary) << stored;
    return true;
}

// `from` lets a caller pass over earlier departures: take log_size() before the client leaves and
// hand it in here.
bool XVncServer::wait_for_client_gone(std::chrono::milliseconds timeout, size_t from) const {
    // x11vnc: "Client 127.0.0.1 gone"; Xvnc: "Connections: closed: 127.0.0.1::port".
    return server_->wait_for_text(kind_ == Kind::x11vnc ? "Client 127.0.0.1 gone" : "Connections: closed: 127.0.0.1",
                                  timeout, from);
}

std::vector<EnvironmentEdit> XVncServer::x_environment() const {
    return {{"DISPLAY", display_}, {"XAUTHORITY", std::nullopt}};
}

std::optional<std::pair<int, int>> XVncServer::pointer_location() const {
    std::string output;
    const auto status =
        run_command({"xdotool", "getmouselocation", "--shell"}, x_environment(), std::chrono::seconds(10), &output);
    if (status != 0) return std::nullopt;
    const long x = number_after(output, "X="), y = number_after(output, "Y=");
    // number_after answers -1 for a missing field, so incomplete output gives no position instead
    // of a wrong one.
    if (x < 0 || y < 0) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace test_support
