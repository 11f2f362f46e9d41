/*
 * Brings up a headless sway and a wayvnc that serves it, in a fresh directory under /tmp, and
 * works with them through command-line tools. start() has a fixed order because steps feed each
 * other: the user owns the directory, the directory holds sway's configuration and sockets, and
 * the sockets' names let wayvnc and swaymsg connect. The session's programs get their options from
 * compositor_options(), so they share one user and one XDG_RUNTIME_DIR, by which the destructor
 * finds leftovers. A start that fails gives its reason in `why` and is cleared up by that same
 * destructor.
 */
#include "support/wayvnc_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts for each wait on its own: once for sway and once for each wayvnc attempt, so these waits
// can add up to 30 + 4 * 30 = 150 seconds.
constexpr auto startup_timeout = 30s;
constexpr int port_attempts = 4;  // a port found free may be taken before wayvnc binds it

// Each program the server needs, with the Debian package that has it.
struct Program {
    const char* name;
    const char* package;
};
// start() reports the first one missing, in this order. xdotool is not listed, as only
// pointer_location() runs it.
constexpr Program programs[] = {
    {"sway", "sway"}, {"swaymsg", "sway"}, {"wayvnc", "wayvnc"}, {"grim", "grim"}, {"Xwayland", "xwayland"},
};

// Checks before it looks at the clock, so `done` runs at least once, and once more after the last
// sleep. `done` may have side effects: callers use it to store what they found.
bool wait_until(const auto& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Reads to the end of the stream instead of asking for a size, because files in /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The compositor's user, made when it is missing. Tests that start at once take turns through a
// lock file: two useradd runs side by side can both succeed, the second one's entry replacing
// the first's, and the first test's programs then run as a user id without a name (Xwayland
// then lets no client in).
std::optional<ChildOptions::Identity> compositor_identity(std::string& why) {
    // A flock lasts as long as any copy of its descriptor is open, so O_CLOEXEC keeps useradd from
    // holding it on. The file is left in place: if it were removed, two tests could each lock a
    // different file of that name.
    const int lock = ::open("/tmp/tavrel-compositor-user.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        why = std::string("cannot lock /tmp/tavrel-compositor-user.lock: ") + std::strerror(errno);
        if (lock >= 0) ::close(lock);
        return std::nullopt;
    }
    // Looked up only under the lock: another test may have made the user while this one waited.
    if (!::getpwnam(compositor_user)) {
        // /usr/sbin is often not on the search path, hence the full path first.
        const char* useradd = ::access("/usr/sbin/useradd", X_OK) == 0 ? "/usr/sbin/useradd" : "useradd";
        run_command({useradd, "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                     "/usr/sbin/nologin", compositor_user},
                    std::vector<EnvironmentEdit>{}, 30s);
    }
    std::optional<ChildOptions::Identity> identity;
    // This second lookup decides, whatever useradd returned.
    if (const passwd* entry = ::getpwnam(compositor_user)) {
        identity = ChildOptions::Identity{entry->pw_uid, entry->pw_gid};
    } else {
        why = std::string("cannot make the user ") + compositor_user + " that sway runs as (useradd, Debian package passwd)";
    }
    ::close(lock);  // and with it the lock
    return identity;
}

// Whether something listens on 127.0.0.1:`port` (/proc/net/tcp: local address 0100007F:port in
// hexadecimal, state 0A). Asked this way rather than by connecting, which wayvnc would count as
// a client.
bool listening_on_loopback(std::uint16_t port) {
    char wanted[32];
    // The port is four upper-case hexadecimal digits: 5900 is looked for as "0100007F:170C
    // 00000000:0000 0A". That is 30 characters, which with the closing 0 byte fits the 32 of the
    // buffer.
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
    return file_text("/proc/net/tcp").find(wanted) != std::string::npos;
}

// The number after `key` in `text`, or -1.
long number_after(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    char* end = nullptr;
    const char* digits = text.c_str() + at + key.size();
    const long value = std::strtol(digits, &end, 10);
    // strtol leaves `end` at the start when there are no digits. Callers take any negative number
    // as missing.
    return end == digits ? -1 : value;
}

}  // namespace

std::unique_ptr<WayvncServer> WayvncServer::start(std::string& why, const Options& options) {
    for (const Program& program : programs) {
        if (!on_search_path(program.name)) {
            why = std::string(program.name) + " is not installed (Debian package " + program.package + ")";
            return nullptr;
        }
    }
    // Owned from here on, so every early return below runs the destructor, which stops what was
    // started and removes the directory.
    std::unique_ptr<WayvncServer> server(new WayvncServer(options));
    // Only root can start programs as another user; otherwise user_ stays empty.
    if (::geteuid() == 0) {
        server->user_ = compositor_identity(why);
        if (!server->user_) return nullptr;
    }

    // In /tmp whatever TMPDIR says: the compositor's user must reach it.
    std::string directory_template = "/tmp/tavrel-wayvnc-XXXXXX";
    // mkdtemp writes the final name over the X's in the string itself.
    if (!::mkdtemp(directory_template.data())) {
        why = std::string("cannot make a runtime directory: ") + std::strerror(errno);
        return nullptr;
    }
    server->runtime_directory_ = directory_template;
    const fs::path directory = server->runtime_directory_;
    // mkdtemp makes the directory for its owner alone (mode 0700), so without the change of owner
    // sway could not create its sockets there.
    if (server->user_ && ::chown(directory.c_str(), server->user_->uid, server->user_->gid) != 0) {
        why = std::string("cannot give the runtime directory to ") + compositor_user + ": " + std::strerror(errno);
        return nullptr;
    }
    const fs::path config = directory / "sway.config";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // sway reads it.
    std::ofstream(config) << "output HEADLESS-1 resolution " << options.width << "x" << options.height
                          << " position 0 0 bg " << options.background << " solid_color\n"
                          << "default_border none\n"
                          << "default_floating_border none\n";

    server->sway_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sway", "-c", config.string()},
        server->compositor_options({{"WLR_BACKENDS", "headless"},
                                    {"WLR_RENDERER", "pixman"},
                                    {"WLR_LIBINPUT_NO_DEVICES", "1"}}));
    ChildProcess& sway = *server->sway_;
    if (!sway.started()) {
        why = "sway: " + sway.error();
        return nullptr;
    }
    // Ready once its Wayland socket and its IPC socket are in the runtime directory.
    const bool sockets = wait_until(
        [&] {
            // A sway that has already ended stops the wait at once instead of using up the
            // timeout.
            if (sway.wait_for_exit(0ms)) return true;
            std::error_code error;
            for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
                const std::string name = entry.path().filename().string();
                // The compositor puts a lock file beside its socket, as in wayland-1 and
                // wayland-1.lock; only the former is a display name.
                if (name.starts_with("wayland-") && !name.ends_with(".lock")) server->wayland_display_ = name;
                if (name.starts_with("sway-ipc.") && name.ends_with(".sock")) {
                    server->ipc_socket_ = entry.path().string();
                }
            }
            return !server->wayland_display_.empty() && !server->ipc_socket_.empty();
        },
        startup_timeout);
    // The wait also returns true when sway has ended, so that is asked again here.
    if (!sockets || sway.wait_for_exit(0ms)) {
        why = "sway did not start:\n" + sway.log();
        return nullptr;
    }

    // Each attempt asks for a new port. `why` keeps the text of a failed attempt even if a later
    // one succeeds, so callers must go by the returned pointer.
    for (int attempt = 0; attempt < port_attempts; ++attempt) {
        const std::uint16_t port = free_loopback_port();
        // -v: it logs each client that comes and goes.
        server->wayvnc_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"wayvnc", "-v", "127.0.0.1", std::to_string(port)},
            server->compositor_options(server->wayland_environment()));
        ChildProcess& wayvnc = *server->wayvnc_;
        // Returns instead of trying again: another port does not help a program that cannot be
        // started.
        if (!wayvnc.started()) {
            why = "wayvnc: " + wayvnc.error();
            return nullptr;
        }
        wait_until([&] { return wayvnc.wait_for_exit(0ms) || listening_on_loopback(port); }, startup_timeout);
        // Both must hold. If another process took the port first, something does listen there, but
        // it is not this wayvnc.
        if (!wayvnc.wait_for_exit(0ms) && listening_on_loopback(port)) {
            server->port_ = port;
            return server;
        }
        wayvnc.stop();
        why = "wayvnc did not start:\n" + wayvnc.log() + "\nsway's log:\n" + sway.log();
    }
    return nullptr;
}

WayvncServer::~WayvncServer() {
    if (wayvnc_) wayvnc_->stop();
    if (sway_) sway_->stop();
    // swaybg and Xwayland, which sway started and let go of, end once sway has gone; anything
    // still running in this runtime directory after a while is ended here.
    if (!runtime_directory_.empty() && !wait_until([&] { return processes_left().empty(); }, 5s)) {
        for (const pid_t pid : processes_left()) ::kill(pid, SIGTERM);
        if (!wait_until([&] { return processes_left().empty(); }, 2s)) {
            for (const pid_t pid : processes_left()) ::kill(pid, SIGKILL);
        }
    }
    wayvnc_.reset();
    sway_.reset();
    // Comes last, since a program still running could write into the directory while it is being
    // removed.
    if (!runtime_directory_.empty()) {
        std::error_code ignored;
        fs::remove_all(runtime_directory_, ignored);
    }
}

// Needs runtime_directory_ to be set. A program started without these options would lack the
// XDG_RUNTIME_DIR entry that processes_left() looks for, and so could outlive the server.
ChildOptions WayvncServer::compositor_options(std::vector<EnvironmentEdit> environment) const {
    ChildOptions options;
    const char* path = std::getenv("PATH");
    options.environment = {{"PATH", path ? path : "/usr/bin:/bin"},
                           {"HOME", runtime_directory_},
                           {"XDG_RUNTIME_DIR", runtime_directory_}};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    options.clean_environment = true;
    options.run_as = user_;
    options.working_directory = runtime_directory_;
    return options;
}

// Of use only once start() has found sway's socket; before that the name is empty.
std::vector<EnvironmentEdit> WayvncServer::wayland_environment() const {
    return {{"WAYLAND_DISPLAY", wayland_display_}};
}

std::vector<pid_t> WayvncServer::processes_left() const {
    const std::string mark = "XDG_RUNTIME_DIR=" + runtime_directory_;
    std::vector<pid_t> pids;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // The test may itself have been started with a matching variable and must not end up
        // signalling itself.
        if (pid == ::getpid()) continue;
        // The environment's variables, each ended by a 0 byte.
        const std::string environment = '\0' + file_text(entry.path() / "environ");
        // The 0 bytes on both sides make this a match of one whole variable: a value that merely
        // begins with this directory, such as a path below it, does not count. The one put in
        // front lets the first variable match too. A process whose environment cannot be read
        // gives no match.
        if (environment.find('\0' + mark + '\0') != std::string::npos) pids.push_back(pid);
    }
    return pids;
}

std::string WayvncServer::log() const {
    std::string text = "sway:\n" + (sway_ ? sway_->log() : std::string());
    if (wayvnc_) text += "\nwayvnc:\n" + wayvnc_->log();
    return text;
}

bool WayvncServer::wait_for_client_gone(std::chrono::milliseconds timeout, size_t from) const {
    // Depends on the wording of wayvnc's log: if that changed, this would simply time out. start()
    // hands out a server only with wayvnc_ set, so there is no check.
    return wayvnc_->wait_for_text("Closing client connection", timeout, from);
}

// Asks sway once and keeps the answer; a failure is not kept, so the next call tries again.
std::string WayvncServer::x_display(std::string& why) {
    if (!x_display_.empty()) return x_display_;
    // Sway gives the programs it starts its Xwayland's DISPLAY; one of them writes it down.
    const fs::path file = fs::path(runtime_directory_) / "x-display";
    std::string output;
    // The shell that sway runs for exec expands $DISPLAY and does the redirection, so the value is
    // the one sway hands to its programs, not the test's own.
    if (!sway_command("exec echo $DISPLAY > " + file.string(), why)) return {};
    std::string text;
    wait_until(
        [&] {
            text = file_text(file);
            // The shell creates the file before echo fills it, so only the line end shows that the
            // value is complete.
            return text.find('\n') != std::string::npos;
        },
        10s);
    // The shortest good answer is ":0" with its line end, three characters. An unset DISPLAY
    // leaves just the line end.
    if (text.size() < 3 || text[0] != ':') {
        why = "sway has no Xwayland display (\"" + text + "\")\n" + log();
        return {};
    }
    x_display_ = text.substr(0, text.find('\n'));
    return x_display_;
}

bool WayvncServer::sway_command(const std::string& command, std::string& why) {
    std::string output;
    const auto status =
        run_command_with_options({"swaymsg", "-s", ipc_socket_, command}, compositor_options({}), 10s, &output);
    if (status == 0) return true;
    why = "swaymsg " + command + ": " + output;
    return false;
}

std::unique_ptr<ChildProcess> WayvncServer::start_x_client(std::vector<std::string> command, std::string& why) {
    const std::string display = x_display(why);
    if (display.empty()) return nullptr;
    if (command.empty()) {
        why = "no X client to start";
        return nullptr;
    }
    // A program given by path is run from a copy in the runtime directory, which the compositor's
    // user can enter even when the original's directory is closed to it. A bare name is left to
    // the search path.
    if (command[0].find('/') != std::string::npos) {
        const fs::path copy = fs::path(runtime_directory_) / fs::path(command[0]).filename();
        std::error_code error;
        // Copies go by file name alone and an existing one is used again, so programs from
        // different directories need different names.
        if (!fs::exists(copy) && !fs::copy_file(command[0], copy, error)) {
            why = "cannot copy " + command[0] + ": " + error.message();
            return nullptr;
        }
        if (user_ && ::chown(copy.c_str(), user_->uid, user_->gid) != 0) {
            why = "cannot give " + copy.string() + " to " + compositor_user;
            return nullptr;
        }
        command[0] = copy.string();
    }
    // The caller owns the client, but it carries the same XDG_RUNTIME_DIR, so the server's
    // destructor also ends one that is still running.
    auto client = std::make_unique<ChildProcess>(std::move(command), compositor_options({{"DISPLAY", display}}));
    if (!client->started()) {
        why = client->error();
        return nullptr;
    }
    return client;
}

std::optional<std::pair<int, int>> WayvncServer::pointer_location() {
    std::string why;
    const std::string display = x_display(why);
    if (display.empty()) return std::nullopt;
    std::string output;
    const auto status = run_command_with_options({"xdotool", "getmouselocation", "--shell"},
                                                 compositor_options({{"DISPLAY", display}}), 10s, &output);
    // For output starting "X=640" and "Y=360" on separate lines this gives 640 and 360, as strtol
    // stops at the line end.
    const long x = number_after(output, "X="), y = number_after(output, "Y=");
    if (status != 0 || x < 0 || y < 0) return std::nullopt;
    return std::pair<int, int>{static_cast<int>(x), static_cast<int>(y)};
}

std::optional<RgbPicture> WayvncServer::screenshot(std::string& why) {
    // Counted up first, so the files are screenshot-1.ppm, screenshot-2.ppm and so on, and no two
    // calls share a name.
    const fs::path file = fs::path(runtime_directory_) / ("screenshot-" + std::to_string(++screenshots_) + ".ppm");
    std::string output;
    const auto status = run_command_with_options({"grim", "-t", "ppm", file.string()},
                                                 compositor_options(wayland_environment()), 20s, &output);
    if (status != 0) {
        why = "grim failed (" + (status ? std::to_string(*status) : std::string("no end")) + "): " + output;
        return std::nullopt;
    }
    // Read before the file is removed. When it cannot be read the file still goes, and the empty
    // result is returned with the reason in `why`.
    auto picture = read_ppm(file.string(), why);
    std::error_code ignored;
    fs::remove(file, ignored);
    return picture;
}

}  // namespace test_support
