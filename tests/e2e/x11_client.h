#pragma once
// A small X client for the window tests: finds a top-level window by its title, reads back what
// it shows, and asks it to close the way a window manager does. Xlib stays in the .cpp file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// A picture read from the X server, 0xRRGGBB words row by row.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// Writes the picture as a binary PPM file (any image viewer or `convert` reads it).
bool write_ppm(const std::string& path, const Screenshot& picture);

class X11Client {
public:
    using WindowId = unsigned long;  // Xlib's Window

    // Connects to the display (":N"); nullptr with `why` set when that fails.
    static std::unique_ptr<X11Client> open(const std::string& display_name, std::string& why);
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    // A mapped, viewable top-level window titled exactly `title` (in a window manager's frame
    // too), or 0 when there is none (yet).
    WindowId find_window(const std::string& title);
    // The window's size without borders; false once it is gone.
    bool window_size(WindowId window, int& width, int& height);
    // What the window shows now; empty once it is gone.
    Screenshot capture(WindowId window);
    // From now on, counts every top-level window that is mapped (shown) on the display.
    void watch_top_level_maps();
    // How many were mapped since the watch began.
    int top_level_maps();

    // Sends WM_DELETE_WINDOW, as a window manager does when the user closes the window (unlike
    // destroying the window outright, which the toolkit treats as a lost connection).
    bool ask_to_close(WindowId window);

private:
    explicit X11Client(void* display) : display_(display) {}
    void* display_;  // Display*, owned
    int maps_ = 0;
};

}  // namespace test_support
