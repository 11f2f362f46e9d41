/*
 * Runs Xvfb as a child process and learns from a pipe which display number it picked. The number's
 * arrival is also the sign that the server is ready, so start blocks until then. The object
 * returned owns the process, and its destructor ends and reaps it.
 */
#include "support/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace test_support {

namespace {

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" the passes try "/usr/bin" and then "/bin". Empty entries are skipped.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool running_in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::unique_ptr<XvfbDisplay> XvfbDisplay::start(std::string& why, int width, int height, int depth) {
    if (!on_path("Xvfb")) {
        why = "Xvfb is not installed (Debian package xvfb)";
        return nullptr;
    }
    int ready[2];
    // Close-on-exec keeps the pipe out of other programs. The child clears the flag on its write
    // end alone, so Xvfb inherits just that one.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        why = "pipe failed";
        return nullptr;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        // The server must not outlive a test that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come, so the child
        // checks that its parent is still the same.
        if (::getppid() != parent) ::_exit(127);
        ::close(ready[0]);
        ::fcntl(ready[1], F_SETFD, 0);  // Xvfb writes the display number here
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        const std::string fd = std::to_string(ready[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                 "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    for (;;) {
        pollfd wait_for{ready[0], POLLIN, 0};
        // The 15 seconds apply to each byte, not the whole number. If Xvfb dies or can't be run,
        // its write end closes and read returns 0, which ends the loop early.
        if (::poll(&wait_for, 1, 15000) <= 0) break;
        char c = 0;
        if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        why = "Xvfb did not start";
        return nullptr;
    }
    return std::unique_ptr<XvfbDisplay>(new XvfbDisplay(pid, ":" + number));
}

XvfbDisplay::~XvfbDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace test_support
