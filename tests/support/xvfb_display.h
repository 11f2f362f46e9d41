#pragma once
// A private virtual X server (Xvfb) for tests that open windows: it picks a free display number
// itself (-displayfd), so suites can run side by side, and is stopped when the object goes.

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>

namespace test_support {

class XvfbDisplay {
public:
    // Starts Xvfb with one screen of the given size and depth (24: true colour; 8: a colour-mapped
    // PseudoColor screen) and waits until it accepts clients. Answers nullptr when Xvfb is not
    // installed; `why` then says so (or why it failed to start).
    static std::unique_ptr<XvfbDisplay> start(std::string& why, int width = 1024, int height = 768, int depth = 24);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    XvfbDisplay(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
    pid_t pid_;
    std::string name_;
};

// Whether the tests run in continuous integration (CI=true), where a missing tool is a failure
// rather than a reason to skip.
bool running_in_ci();

}  // namespace test_support
