// x_test_client: a small X client for tests against VNC servers that serve an X display. It shows
// known colours where a test can find them and reports the input the display gives it.
//
//   x_test_client [--background #rrggbb] [--geometry WxH+X+Y] [--managed] [--hide-pointer]
//                 [--fill X,Y,W,H,#rrggbb]... [--text X,Y,#rrggbb,TEXT]... [--picture X,Y,W,H]...
//
// It covers the whole screen (or the part --geometry names: the rest stays the display's own)
// with one window titled "x_test_client", painted in the background colour with the rectangles
// and the text on top (their places within the window; text in the display's "fixed" font with
// its baseline's left end at X,Y, foreground pixels only; --picture a photo-like block of smooth
// colour gradients with fine noise, a fixed function of the position within it, which needs a
// true-colour display), takes the keyboard focus, and prints, one line each, flushed at once:
//   READY                                    the window is mapped, focused and painted
//   KEY down=<0|1> keysym=0x<hex> state=0x<hex>   every key press and release (keysym as the
//                                            display's keyboard map and modifiers give it)
//   BUTTON down=<0|1> button=<n> x=<x> y=<y> state=0x<hex>   every button press and release, root
//                                            coordinates, with the modifiers held
//   FILLED, WROTE, COPIED, ARMED, RANG, SELECTED   after a command from standard input was carried out
// Commands on standard input, one a line:
//   fill X,Y,W,H,#rrggbb                     paints that rectangle (and keeps it on later exposes)
//   text X,Y,#rrggbb,TEXT                    draws TEXT as --text does (kept on later exposes)
//   copy X,Y,W,H,DX,DY                       copies that rectangle of the window to DX,DY with
//                                            XCopyArea, as a terminal scrolls (replayed in turn on
//                                            later exposes)
//   copy-on-key X,Y,W,H,DX,DY                the same copy at the next key press, before the key
//                                            is reported (ARMED at once, COPIED once done): a
//                                            terminal that scrolls for a key, which is when x11vnc
//                                            watches for copies (its -scrollcopyrect)
//   bell                                     rings the display's bell
//   select TEXT                              owns the PRIMARY and CLIPBOARD selections with TEXT
//                                            and hands it to whoever asks (SELECTED once owned)
// The window is override-redirect, so no window manager is needed, nor one that would place it
// elsewhere. With --managed it is a window like any other, of a fixed size (a window manager
// that floats such windows leaves its size alone): for a compositor that gives the keyboard only
// to the windows it manages (sway's Xwayland lets an override-redirect window keep the focus it
// takes only by luck of timing), which the test then places itself.
// With --hide-pointer the pointer is invisible over the window, so a server that draws the pointer
// into the picture it sends (Xvnc, to a viewer that takes no cursor shape) sends the painted
// picture alone, as a screenshot of the display shows it.
// It ends when standard input ends or the display goes. Exit status 2 for bad options, 1 when the
// display cannot be opened.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One thing painted on the window, replayed in order on every expose: a filled rectangle, a
// string, or a copy of a part of the window.
struct Paint {
    enum class Kind { fill, text, copy, picture } kind = Kind::fill;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned long pixel = 0;   // fill, text
    std::string text;          // text
    int to_x = 0, to_y = 0;    // copy
};

Display* display = nullptr;
int xkb_event_base = -1;

// "#rrggbb" as a pixel of the default colormap.
bool colour_pixel(const std::string& text, unsigned long& pixel) {
    XColor colour{};
    if (!XParseColor(display, DefaultColormap(display, DefaultScreen(display)), text.c_str(), &colour)) return false;
    if (!XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &colour)) return false;
    pixel = colour.pixel;
    return true;
}

bool parse_fill(const std::string& text, Paint& fill) {
    int x = 0, y = 0, width = 0, height = 0;
    char colour[32] = {};
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%31s", &x, &y, &width, &height, colour) != 5) return false;
    if (width <= 0 || height <= 0) return false;
    fill = {};
    fill.x = x;
    fill.y = y;
    fill.width = static_cast<unsigned>(width);
    fill.height = static_cast<unsigned>(height);
    return colour_pixel(colour, fill.pixel);
}

// "X,Y,#rrggbb,TEXT": the text is everything after the third comma, commas and blanks included.
bool parse_text(const std::string& line, Paint& text) {
    int x = 0, y = 0, consumed = 0;
    char colour[8] = {};
    if (std::sscanf(line.c_str(), "%d,%d,%7[#0-9a-fA-F],%n", &x, &y, colour, &consumed) != 3 || consumed == 0) return false;
    text = {};
    text.kind = Paint::Kind::text;
    text.x = x;
    text.y = y;
    text.text = line.substr(static_cast<size_t>(consumed));
    return !text.text.empty() && colour_pixel(colour, text.pixel);
}

bool parse_picture(const std::string& line, Paint& picture) {
    int x = 0, y = 0, width = 0, height = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d,%d", &x, &y, &width, &height) != 4 || width <= 0 || height <= 0) return false;
    picture = {};
    picture.kind = Paint::Kind::picture;
    picture.x = x;
    picture.y = y;
    picture.width = static_cast<unsigned>(width);
    picture.height = static_cast<unsigned>(height);
    return true;
}

// A component (0 to 255) at the place of the mask's bits.
unsigned long place_component(unsigned value, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1) != 0) ++bits;
    return (static_cast<unsigned long>(value) >> (8 - std::min(bits, 8))) << shift;
}

// The photo-like block: red across, green down, blue along the diagonal, each plus noise of up to
// 24 levels from a hash of the position, so neighbouring pixels mostly differ.
void draw_picture(Window window, GC gc, const Paint& picture) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, 0,
                                 nullptr, picture.width, picture.height, 32, 0);
    if (!image) return;
    image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * picture.height));
    for (unsigned y = 0; y < picture.height; ++y) {
        for (unsigned x = 0; x < picture.width; ++x) {
            std::uint32_t hash = (x * 73856093u) ^ (y * 19349663u);
            hash ^= hash >> 13;
            hash *= 0x5bd1e995u;
            hash ^= hash >> 15;
            const auto noisy = [&hash](unsigned base) {
                const unsigned value = std::min(255u, base + (hash & 31u) * 24u / 31u);
                hash >>= 5;
                return value;
            };
            const unsigned red = noisy(x * 230 / picture.width);
            const unsigned green = noisy(y * 230 / picture.height);
            const unsigned blue = noisy((x + y) * 230 / (picture.width + picture.height));
            XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                      place_component(red, visual->red_mask) | place_component(green, visual->green_mask) |
                          place_component(blue, visual->blue_mask));
        }
    }
    XPutImage(display, window, gc, image, 0, 0, picture.x, picture.y, picture.width, picture.height);
    XDestroyImage(image);  // frees the data too
}

bool parse_copy(const std::string& line, Paint& copy) {
    int x = 0, y = 0, width = 0, height = 0, to_x = 0, to_y = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%d,%d,%d,%d", &x, &y, &width, &height, &to_x, &to_y) != 6) return false;
    if (width <= 0 || height <= 0) return false;
    copy = {};
    copy.kind = Paint::Kind::copy;
    copy.x = x;
    copy.y = y;
    copy.width = static_cast<unsigned>(width);
    copy.height = static_cast<unsigned>(height);
    copy.to_x = to_x;
    copy.to_y = to_y;
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: x_test_client [--background #rrggbb] [--geometry WxH+X+Y] [--managed] [--hide-pointer] "
                 "[--fill X,Y,W,H,#rrggbb]... [--text X,Y,#rrggbb,TEXT]... [--picture X,Y,W,H]...\n");
    return 2;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

Atom clipboard = None, targets = None, utf8_string = None, text_atom = None;
std::string selection_text;

// Hands the selection text to a requestor as STRING, UTF8_STRING or TEXT, or lists those targets.
void answer_selection_request(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property != None ? request.property : request.target;
    const auto* text = reinterpret_cast<const unsigned char*>(selection_text.data());
    if (request.target == targets) {
        const Atom offered[] = {targets, XA_STRING, utf8_string, text_atom};
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 4);
    } else if (request.target == XA_STRING || request.target == utf8_string || request.target == text_atom) {
        const Atom type = request.target == text_atom ? XA_STRING : request.target;
        XChangeProperty(display, request.requestor, reply.property, type, 8, PropModeReplace, text,
                        static_cast<int>(selection_text.size()));
    } else {
        reply.property = None;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

void paint(Window window, GC gc, const std::vector<Paint>& paints) {
    for (const Paint& paint : paints) {
        switch (paint.kind) {
            case Paint::Kind::fill:
                XSetForeground(display, gc, paint.pixel);
                XFillRectangle(display, window, gc, paint.x, paint.y, paint.width, paint.height);
                break;
            case Paint::Kind::text:
                XSetForeground(display, gc, paint.pixel);
                XDrawString(display, window, gc, paint.x, paint.y, paint.text.data(), static_cast<int>(paint.text.size()));
                break;
            case Paint::Kind::copy:
                XCopyArea(display, window, window, gc, paint.x, paint.y, paint.width, paint.height, paint.to_x, paint.to_y);
                break;
            case Paint::Kind::picture:
                draw_picture(window, gc, paint);
                break;
        }
    }
    XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
    std::string background = "#000000";
    std::vector<std::string> fill_texts, text_texts, picture_texts;
    // The window's place on the screen; a width of 0 until --geometry: the whole screen.
    unsigned window_width = 0, window_height = 0;
    int window_x = 0, window_y = 0;
    bool managed = false;
    bool hide_pointer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--background" && i + 1 < argc) {
            background = argv[++i];
        } else if (arg == "--fill" && i + 1 < argc) {
            fill_texts.emplace_back(argv[++i]);
        } else if (arg == "--picture" && i + 1 < argc) {
            picture_texts.emplace_back(argv[++i]);
        } else if (arg == "--text" && i + 1 < argc) {
            text_texts.emplace_back(argv[++i]);
        } else if (arg == "--managed") {
            managed = true;
        } else if (arg == "--hide-pointer") {
            hide_pointer = true;
        } else if (arg == "--geometry" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%ux%u+%d+%d", &window_width, &window_height, &window_x, &window_y) != 4 ||
                window_width == 0 || window_height == 0) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_test_client: cannot open display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    int xkb_opcode = 0, xkb_error_base = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &xkb_opcode, &xkb_event_base, &xkb_error_base, &xkb_major, &xkb_minor)) {
        XkbSelectEvents(display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    } else {
        xkb_event_base = -1;
    }
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    targets = XInternAtom(display, "TARGETS", False);
    utf8_string = XInternAtom(display, "UTF8_STRING", False);
    text_atom = XInternAtom(display, "TEXT", False);
    const Window root = RootWindow(display, screen);
    unsigned long background_pixel = 0;
    std::vector<Paint> paints;
    if (!colour_pixel(background, background_pixel)) {
        std::fprintf(stderr, "x_test_client: bad colour %s\n", background.c_str());
        return 2;
    }
    for (const std::string& text : fill_texts) {
        Paint fill;
        if (!parse_fill(text, fill)) {
            std::fprintf(stderr, "x_test_client: bad fill %s\n", text.c_str());
            return 2;
        }
        paints.push_back(fill);
    }
    for (const std::string& line : picture_texts) {
        Paint picture;
        if (!parse_picture(line, picture)) {
            std::fprintf(stderr, "x_test_client: bad picture %s\n", line.c_str());
            return 2;
        }
        paints.push_back(picture);
    }
    for (const std::string& line : text_texts) {
        Paint text;
        if (!parse_text(line, text)) {
            std::fprintf(stderr, "x_test_client: bad text %s\n", line.c_str());
            return 2;
        }
        paints.push_back(text);
    }

    XSetWindowAttributes attributes{};
    attributes.background_pixel = background_pixel;
    attributes.override_redirect = managed ? False : True;
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            StructureNotifyMask;
    if (window_width == 0) {
        window_width = static_cast<unsigned>(DisplayWidth(display, screen));
        window_height = static_cast<unsigned>(DisplayHeight(display, screen));
    }
    const Window window = XCreateWindow(display, root, window_x, window_y, window_width, window_height, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask,
                                        &attributes);
    XStoreName(display, window, "x_test_client");
    if (managed) {
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PPosition | PSize | PMinSize | PMaxSize;
        hints->x = window_x;
        hints->y = window_y;
        hints->width = hints->min_width = hints->max_width = static_cast<int>(window_width);
        hints->height = hints->min_height = hints->max_height = static_cast<int>(window_height);
        XSetWMNormalHints(display, window, hints);
        XFree(hints);
    }
    // No GraphicsExpose events for copies: what a copy's source lacks is the background anyway.
    XGCValues gc_values{};
    gc_values.graphics_exposures = False;
    const GC gc = XCreateGC(display, window, GCGraphicsExposures, &gc_values);
    if (hide_pointer) {
        // A cursor of one pixel, its mask empty: nothing of it shows.
        const char empty[1] = {0};
        const Pixmap blank = XCreateBitmapFromData(display, window, empty, 1, 1);
        XColor black{};
        const Cursor invisible = XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0);
        XDefineCursor(display, window, invisible);
        XFreePixmap(display, blank);
    }
    XMapRaised(display, window);

    bool ready = false;
    std::string command;
    std::vector<Paint> copies_on_key;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == xkb_event_base) {
                // Servers map keysyms that have no key onto spare keycodes as they come (Xvnc
                // does); without this the next key would be looked up in the old map.
                auto& xkb = reinterpret_cast<XkbEvent&>(event);
                if (xkb.any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb.map);
                continue;
            }
            switch (event.type) {
                case MapNotify:
                    XSetInputFocus(display, window, RevertToParent, CurrentTime);
                    break;
                case Expose:
                    if (event.xexpose.count == 0) {
                        paint(window, gc, paints);
                        if (!ready) {
                            ready = true;
                            say("READY");
                        }
                    }
                    break;
                case KeyPress:
                case KeyRelease: {
                    if (event.type == KeyPress && !copies_on_key.empty()) {
                        paints.insert(paints.end(), copies_on_key.begin(), copies_on_key.end());
                        paint(window, gc, copies_on_key);
                        copies_on_key.clear();
                        say("COPIED");
                    }
                    KeySym keysym = NoSymbol;
                    char text[16];
                    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
                    std::printf("KEY down=%d keysym=0x%lx state=0x%x\n", event.type == KeyPress ? 1 : 0,
                                static_cast<unsigned long>(keysym), event.xkey.state);
                    std::fflush(stdout);
                    break;
                }
                case MappingNotify:
                    XRefreshKeyboardMapping(&event.xmapping);
                    break;
                case SelectionRequest:
                    answer_selection_request(event.xselectionrequest);
                    break;
                case ButtonPress:
                case ButtonRelease:
                    std::printf("BUTTON down=%d button=%u x=%d y=%d state=0x%x\n", event.type == ButtonPress ? 1 : 0,
                                event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root, event.xbutton.state);
                    std::fflush(stdout);
                    break;
                default:
                    break;
            }
        }
        pollfd sources[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(sources, 2, -1) < 0) continue;
        if (sources[0].revents & (POLLERR | POLLHUP)) return 0;
        if (sources[1].revents != 0) {
            char buffer[512];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) return 0;
            command.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = command.find('\n')) != std::string::npos; command.erase(0, end + 1)) {
                const std::string line = command.substr(0, end);
                Paint command_paint;
                if (line.rfind("fill ", 0) == 0 && parse_fill(line.substr(5), command_paint)) {
                    paints.push_back(command_paint);
                    paint(window, gc, {command_paint});
                    say("FILLED");
                } else if (line.rfind("text ", 0) == 0 && parse_text(line.substr(5), command_paint)) {
                    paints.push_back(command_paint);
                    paint(window, gc, {command_paint});
                    say("WROTE");
                } else if (line.rfind("copy-on-key ", 0) == 0 && parse_copy(line.substr(12), command_paint)) {
                    copies_on_key.push_back(command_paint);
                    say("ARMED");
                } else if (line.rfind("copy ", 0) == 0 && parse_copy(line.substr(5), command_paint)) {
                    paints.push_back(command_paint);
                    paint(window, gc, {command_paint});
                    say("COPIED");
                } else if (line == "bell") {
                    XBell(display, 0);
                    XSync(display, False);
                    say("RANG");
                } else if (line.rfind("select ", 0) == 0) {
                    selection_text = line.substr(7);
                    for (const Atom selection : {XA_PRIMARY, clipboard}) {
                        XSetSelectionOwner(display, selection, window, CurrentTime);
                    }
                    XSync(display, False);
                    say(XGetSelectionOwner(display, XA_PRIMARY) == window ? "SELECTED" : "NOT SELECTED");
                } else {
                    std::fprintf(stderr, "x_test_client: bad command %s\n", line.c_str());
                }
            }
        }
    }
}
