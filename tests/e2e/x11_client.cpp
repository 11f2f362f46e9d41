/*
 * Talks to an X server over one connection: finds a window by title, reads its pixels into a
 * Screenshot, counts windows being mapped and asks a window to close. The id from find_window
 * feeds the size, capture and close calls, and capture asks window_size for the extent it then
 * reads. The connection is made in open and closed by the destructor. Counting needs
 * watch_top_level_maps before top_level_maps, since the server reports maps only after they were
 * asked for.
 */
#ifdef TAVREL_TEST_HAVE_X11

#include "e2e/x11_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace test_support {

namespace {

Display* as_display(void* display) { return static_cast<Display*>(display); }

// Xlib's default handler ends the process on any error, and a window may vanish between two
// requests (the program under test just ended): such requests fail quietly instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// How far a colour mask is shifted left.
int shift_of(unsigned long mask) {
    int shift = 0;
    // The test for zero keeps an empty mask from looping forever, as no shift would ever bring up
    // a set bit. 0xFF0000 gives 16.
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The colour a mask selects from a pixel, scaled to 8 bits.
std::uint32_t component(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    // The largest value the mask can hold, so that a full channel becomes 255 whatever its width.
    // With mask 0xF800 it is 31: a channel of 31 gives 255, and 16 gives 16 * 255 / 31 = 131.
    const unsigned long top = mask >> shift_of(mask);
    const unsigned long value = (pixel & mask) >> shift_of(mask);
    return static_cast<std::uint32_t>(value * 255 / top);
}

bool viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    // The attributes are filled in only when the request succeeds, so the order of the two tests
    // matters. IsViewable also demands that every ancestor is mapped.
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

}  // namespace

bool write_ppm(const std::string& path, const Screenshot& picture) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
    for (const std::uint32_t pixel : picture.pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                      static_cast<unsigned char>(pixel)};
        std::fwrite(rgb, 1, 3, file);
    }
    return std::fclose(file) == 0;
}

std::unique_ptr<X11Client> X11Client::open(const std::string& display_name, std::string& why) {
    // The handler belongs to the process, not to this connection, and stays in place after the
    // client is gone.
    XSetErrorHandler(ignore_x_error);
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) {
        why = "cannot connect to the X display " + display_name;
        return nullptr;
    }
    return std::unique_ptr<X11Client>(new X11Client(display));
}

X11Client::~X11Client() { XCloseDisplay(as_display(display_)); }

namespace {

// A viewable window titled `title` among `parent`'s children, or, `depth` levels further down,
// theirs (a window manager puts each top-level window in a frame of its own).
Window find_titled(Display* display, Window parent, const std::string& title, int depth) {
    Window root = 0, grandparent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &grandparent, &children, &count) == 0) return 0;
    Window found = 0;
    // This whole level is searched before any child is entered, so a match here wins over one
    // further down.
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name && viewable(display, children[i])) found = children[i];
            // Xlib allocates the name, so it is freed whether or not it matched.
            XFree(name);
        }
    }
    for (unsigned int i = 0; i < count && found == 0 && depth > 0; ++i) {
        found = find_titled(display, children[i], title, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

X11Client::WindowId X11Client::find_window(const std::string& title) {
    Display* display = as_display(display_);
    // Depth 2 covers the root's children and two levels below them.
    return find_titled(display, DefaultRootWindow(display), title, 2);
}

bool X11Client::window_size(WindowId window, int& width, int& height) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(as_display(display_), window, &attributes) == 0) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

Screenshot X11Client::capture(WindowId window) {
    Screenshot picture;
    int width = 0, height = 0;
    if (!window_size(window, width, height) || width <= 0 || height <= 0) return picture;
    XImage* image = XGetImage(as_display(display_), window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // The window may vanish or shrink after its size was read; the request then fails and the
    // picture stays empty, 0 by 0.
    if (!image) return picture;
    // The pixel values as they are: the toolkit's colour maps are identity ramps on a true- or
    // direct-colour visual, which is all a 24-bit Xvfb offers.
    picture.width = width;
    picture.height = height;
    picture.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.pixels.push_back(component(pixel, image->red_mask) << 16 |
                                     component(pixel, image->green_mask) << 8 |
                                     component(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return picture;
}

void X11Client::watch_top_level_maps() {
    Display* display = as_display(display_);
    // Selected on the root, this mask reports changes to its direct children.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Waits until the server has handled the selection, so a window mapped right after this call
    // is counted. False keeps events already queued.
    XSync(display, False);
}

int X11Client::top_level_maps() {
    Display* display = as_display(display_);
    // Brings in the events of all maps the server has handled so far, so the loop below need not
    // wait for any.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Other events are taken off the queue and dropped. The count carries over between calls,
        // and a window mapped twice counts twice.
        if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display)) ++maps_;
    }
    return maps_;
}

bool X11Client::ask_to_close(WindowId window) {
    Display* display = as_display(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window. The result tells
    // only that the event could be encoded, not that the window closes.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XSync(display, False);
    return sent;
}

}  // namespace test_support

#endif  // TAVREL_TEST_HAVE_X11
