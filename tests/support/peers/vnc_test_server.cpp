// vnc_test_server: a real VNC server (libvncserver) with a known picture, as a peer for
// integration tests and benchmarks.
//
//   vnc_test_server [--port N] [--width W] [--height H] [--name TEXT] [--pattern]
//                   [--scene bars|text|photo] [--animate] [--commands] [--log-input]
//                   [--log-requests] [--count-updates] [--once] [--verbose]
//                   [--password PW | --password-file FILE]
//   vnc_test_server --store-password PW FILE
//
// It listens on 127.0.0.1 only, on port N (0, the default, picks a free port), asks for no
// password unless told to, and serves a true-colour framebuffer of W x H pixels (320 x 200 by
// default) showing the picture of test_picture.h (--pattern names it explicitly; it is the
// picture unless --scene says otherwise). ServerInit reports 32 bits per pixel, depth 24,
// little-endian, true colour (flag byte 255), maximum 255 and shifts 0, 8, 16 for red, green and
// blue.
// The desktop name defaults to "vnc_test_server" and may have at most 127 bytes.
//
// Standard output, one line each, flushed at once:
//   PORT <n>                                  once, as soon as the server listens
//   CLIENT CONNECTED                          a client connected
//   CLIENT GONE                               a client disconnected
//   KEY down=<0|1> keysym=0x<hex>             every KeyEvent, with --log-input (lower-case hex)
//   POINTER buttons=<n> x=<x> y=<y>           every PointerEvent, with --log-input (decimal)
//   UPDATES <total> <ns>                      with --count-updates: FramebufferUpdates sent so
//                                             far and CLOCK_MONOTONIC in nanoseconds, about every
//                                             100 ms while the count changes (and with --commands
//                                             at once for "count")
//   REQUEST <ns> <incremental> <x> <y> <w> <h>   with --log-requests: every
//                                             FramebufferUpdateRequest, as it is read
//   CHANGED <ns>                              with --commands: the picture moved to its next frame
//
// --scene     the picture for benchmarks of encodings, in place of test_picture.h's (which is
//             "bars"): "text", a page of 8x16 text (the console font default8x16.psf.gz of
//             console-data), black words on white with keywords, numbers and comments in colour,
//             scrolled one line a frame; "photo", smooth colour fields with fine noise, as a
//             photograph is for an encoder, moving on a frame. Eight frames, made at the start,
//             taken in turn; the colour map of an 8-bit client stays BGR233.
// --commands  commands on standard input, one a line: "change" moves the picture to its next
//             frame and marks it all changed (CHANGED), "count" prints the UPDATES line now.
//
// --animate   after every FramebufferUpdate sent, the picture moves on to the next frame and the
//             whole screen is marked as changed, so each request of a client that asks for the
//             full screen is answered with a full-screen update of the next frame.
// --count-updates  the UPDATES lines, for benchmarks that measure a viewer's update rate: every
//             viewer asks for the next update only when it has taken the last, so the updates
//             sent count the updates it took (one may be in flight at any moment).
// --once      exit (status 0) when the first client has disconnected.
// --password PW  VNC Authentication against PW, by libvncserver's list check
//             (rfbCheckPasswordByList), which builds the key from PW's first 8 bytes.
// --password-file FILE  VNC Authentication against a VNC password file, read by libvncserver's
//             own check (rfbDefaultPasswordCheck) at every attempt.
// --store-password PW FILE  writes FILE as libvncserver stores a password
//             (rfbEncryptAndStorePasswd: 8 bytes, PW cut to 8) and exits, serving nothing.
// --verbose   libvncserver's own log on standard error.
// Exit status 2 for bad options, 1 when the port cannot be opened or the file not written.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rfb/rfb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "support/peers/test_picture.h"

namespace {

constexpr int max_side_px = 4096;
constexpr std::size_t max_name_bytes = 127;  // libvncserver cuts longer names

enum class Scene { bars, text, photo };

struct Options {
  int port = 0;
  Scene scene = Scene::bars;
  bool commands = false;
  bool log_requests = false;
  int width_px = 320;
  int height_px = 200;
  std::string name = "vnc_test_server";
  bool animate = false;
  bool log_input = false;
  bool count_updates = false;
  bool once = false;
  bool verbose = false;
  std::string password;       // --password
  std::string password_file;  // --password-file
};

// libvncserver's hooks are plain functions; this is the one server of the process.
struct Server {
  Options options;
  rfbScreenInfoPtr screen = nullptr;
  std::vector<std::uint32_t> framebuffer;
  std::vector<std::vector<std::uint32_t>> scene_frames;  // --scene text or photo
  std::uint32_t frame = 0;
  bool update_sent = false;  // set by the hook, acted on by the main loop
  std::uint64_t updates_sent = 0;
  bool first_client_gone = false;
};

Server server;
volatile std::sig_atomic_t stop_requested = 0;

void print_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

void print_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void usage_error(const std::string& message) {
  std::fprintf(stderr,
               "vnc_test_server: %s\n"
               "usage: vnc_test_server [--port N] [--width W] [--height H] [--name TEXT] "
               "[--pattern] [--scene bars|text|photo] [--animate] [--commands] [--log-input] "
               "[--log-requests] [--count-updates] [--once] [--verbose] "
               "[--password PW | --password-file FILE]\n"
               "       vnc_test_server --store-password PW FILE\n",
               message.c_str());
  std::exit(2);
}

int parse_number(std::string_view option, const char* text, int low, int high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
    usage_error(std::string(option) + " wants a whole number from " + std::to_string(low) +
                " to " + std::to_string(high) + ", not \"" + text + "\"");
  }
  return static_cast<int>(value);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage_error(std::string(option) + " wants a value");
      return argv[++i];
    };
    if (option == "--port") {
      options.port = parse_number(option, value(), 0, 65535);
    } else if (option == "--width") {
      options.width_px = parse_number(option, value(), 1, max_side_px);
    } else if (option == "--height") {
      options.height_px = parse_number(option, value(), 1, max_side_px);
    } else if (option == "--name") {
      options.name = value();
      if (options.name.size() > max_name_bytes) usage_error("--name may have at most 127 bytes");
    } else if (option == "--pattern") {
      // The test picture is the only picture; the option lets a command line say so.
    } else if (option == "--scene") {
      const std::string_view name = value();
      if (name == "bars") {
        options.scene = Scene::bars;
      } else if (name == "text") {
        options.scene = Scene::text;
      } else if (name == "photo") {
        options.scene = Scene::photo;
      } else {
        usage_error("--scene is bars, text or photo, not \"" + std::string(name) + "\"");
      }
    } else if (option == "--commands") {
      options.commands = true;
    } else if (option == "--log-requests") {
      options.log_requests = true;
    } else if (option == "--animate") {
      options.animate = true;
    } else if (option == "--log-input") {
      options.log_input = true;
    } else if (option == "--count-updates") {
      options.count_updates = true;
    } else if (option == "--once") {
      options.once = true;
    } else if (option == "--verbose") {
      options.verbose = true;
    } else if (option == "--password") {
      options.password = value();
      if (options.password.empty()) usage_error("--password wants a password");
    } else if (option == "--password-file") {
      options.password_file = value();
    } else {
      usage_error("unknown option \"" + std::string(option) + "\"");
    }
  }
  if (!options.password.empty() && !options.password_file.empty()) {
    usage_error("--password and --password-file exclude each other");
  }
  return options;
}

// --store-password PW FILE, as the whole command line.
int store_password(int argc, char** argv) {
  if (argc != 4) usage_error("--store-password wants a password and a file name, and nothing else");
  std::string password = argv[2];
  std::string file = argv[3];
  if (rfbEncryptAndStorePasswd(password.data(), file.data()) != 0) {
    std::fprintf(stderr, "vnc_test_server: cannot write %s\n", file.c_str());
    return 1;
  }
  return 0;
}

std::uint32_t server_pixel(test_support::Rgb8 c) {
  const rfbPixelFormat& format = server.screen->serverFormat;
  return (std::uint32_t{c.r} << format.redShift) | (std::uint32_t{c.g} << format.greenShift) |
         (std::uint32_t{c.b} << format.blueShift);
}

// Row by row from a few computed runs rather than pixel by pixel: with --animate a frame is drawn
// for every update, and at 640x480 computing each pixel would cap the rate this server can reach
// for the viewers it measures. Every row of a region is a window into one run: the bars repeat
// the same row, the ramp row y starts at index (y + frame) mod 256 of a run through the indices,
// and the checkerboard alternates between two rows.
void draw_frame(std::uint32_t frame) {
  if (!server.scene_frames.empty()) {
    const std::vector<std::uint32_t>& pixels = server.scene_frames[frame % server.scene_frames.size()];
    std::copy(pixels.begin(), pixels.end(), server.framebuffer.begin());  // libvncserver holds its address
    return;
  }
  const int width = server.options.width_px;
  const int height = server.options.height_px;
  const auto w = static_cast<std::size_t>(width);
  std::vector<std::uint32_t> bars(w);
  std::vector<std::uint32_t> ramp(w + 256);
  std::vector<std::uint32_t> checks(w + 1);
  for (int x = 0; x < width; ++x) {
    bars[static_cast<std::size_t>(x)] = server_pixel(test_support::picture_rgb(x, 0, width, height, frame));
  }
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = server_pixel(test_support::index_rgb(static_cast<std::uint8_t>(i % 256)));
  }
  for (std::size_t i = 0; i < checks.size(); ++i) {
    checks[i] = server_pixel(test_support::index_rgb(i % 2 == 0 ? 255 : 0));
  }
  const auto shift = static_cast<int>(frame % 256);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* source = nullptr;
    if (y < height / 2) {
      source = bars.data();
    } else if (y < height * 3 / 4) {
      source = ramp.data() + (y + shift) % 256;
    } else {
      source = checks.data() + (y + shift) % 2;
    }
    std::copy_n(source, w, server.framebuffer.data() + static_cast<std::size_t>(y) * w);
  }
}

constexpr std::uint32_t scene_frame_count = 8;

// An 8x16 console font: 256 glyphs of 16 bytes, one a row, the high bit leftmost.
std::vector<std::uint8_t> load_console_font() {
  const char* const path = "/usr/share/consolefonts/default8x16.psf.gz";
  gzFile file = gzopen(path, "rb");
  std::vector<std::uint8_t> font(4 + 256 * 16);
  const int got = file ? gzread(file, font.data(), static_cast<unsigned>(font.size())) : -1;
  if (file) gzclose(file);
  // PSF version 1: magic 36 04, a mode byte, then the height of a glyph.
  if (got != static_cast<int>(font.size()) || font[0] != 0x36 || font[1] != 0x04 || font[3] != 16) {
    std::fprintf(stderr, "vnc_test_server: --scene text needs %s (Debian package console-data)\n", path);
    std::exit(1);
  }
  font.erase(font.begin(), font.begin() + 4);
  return font;
}

// A small deterministic generator, so every run shows the same scene.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Lines of text as an editor shows source and prose: words of a small vocabulary, indents, blank
// lines, keywords in blue, numbers in red, comment lines in green. Each line is its characters
// and one colour a character.
struct TextLine {
  std::string characters;
  std::vector<test_support::Rgb8> colours;
};

std::vector<TextLine> make_text_lines(std::size_t count, std::size_t columns) {
  static const char* const words[] = {
      "the", "viewer", "draws", "each", "rectangle", "as", "its", "bytes", "arrive", "and", "server", "sends",
      "pixels", "of", "a", "tile", "palette", "run", "length", "zlib", "stream", "window", "buffer", "row",
      "column", "update", "request", "encoding", "colour", "map", "screen", "mode", "text", "desktop"};
  static const char* const keywords[] = {"if", "for", "return", "const", "while", "struct", "int", "void"};
  const test_support::Rgb8 black{0, 0, 0}, blue{0, 0, 170}, red{170, 0, 0}, green{0, 128, 0};
  Lcg random{12345};
  std::vector<TextLine> lines(count);
  for (TextLine& line : lines) {
    if (random.below(8) == 0) continue;  // a blank line
    const bool comment = random.below(6) == 0;
    const std::size_t length = 20 + random.below(static_cast<std::uint32_t>(columns - 24));
    line.characters.assign(random.below(4) * 4, ' ');
    if (comment) line.characters += "// ";
    line.colours.assign(line.characters.size(), comment ? green : black);
    while (line.characters.size() < length) {
      std::string word;
      test_support::Rgb8 colour = comment ? green : black;
      const std::uint32_t kind = random.below(10);
      if (!comment && kind == 0) {
        word = keywords[random.below(sizeof keywords / sizeof *keywords)];
        colour = blue;
      } else if (!comment && kind == 1) {
        word = std::to_string(random.below(100000));
        colour = red;
      } else {
        word = words[random.below(sizeof words / sizeof *words)];
      }
      word += random.below(7) == 0 ? "; " : " ";
      line.characters += word;
      line.colours.insert(line.colours.end(), word.size(), colour);
    }
    line.characters.resize(std::min(line.characters.size(), columns));
    line.colours.resize(line.characters.size());
  }
  return lines;
}

// Frame f shows the text from line f on: a page that scrolls a line a frame, every row changed.
void make_text_frames() {
  const std::vector<std::uint8_t> font = load_console_font();
  const int width = server.options.width_px, height = server.options.height_px;
  const auto columns = static_cast<std::size_t>(width / 8), rows = static_cast<std::size_t>(height / 16);
  const std::vector<TextLine> lines = make_text_lines(rows + scene_frame_count, columns);
  const std::uint32_t white = server_pixel({255, 255, 255});
  for (std::uint32_t frame = 0; frame < scene_frame_count; ++frame) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), white);
    for (std::size_t row = 0; row < rows; ++row) {
      const TextLine& line = lines[row + frame];
      for (std::size_t column = 0; column < line.characters.size(); ++column) {
        const std::uint8_t* glyph = &font[static_cast<std::uint8_t>(line.characters[column]) * 16u];
        const std::uint32_t ink = server_pixel(line.colours[column]);
        for (std::size_t y = 0; y < 16; ++y) {
          for (std::size_t x = 0; x < 8; ++x) {
            if ((glyph[y] & (0x80u >> x)) != 0) pixels[(row * 16 + y) * static_cast<std::size_t>(width) + column * 8 + x] = ink;
          }
        }
      }
    }
    server.scene_frames.push_back(std::move(pixels));
  }
}

// Smooth fields of colour that drift from frame to frame, plus noise of up to 24 levels in each
// component from a hash of the place and the frame: neighbouring pixels mostly differ after the
// reduction to 8 bits, as in a photograph.
void make_photo_frames() {
  const int width = server.options.width_px, height = server.options.height_px;
  for (std::uint32_t frame = 0; frame < scene_frame_count; ++frame) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const double phase = frame * 0.35;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint32_t hash = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^ frame * 83492791u;
        hash ^= hash >> 13;
        hash *= 0x5bd1e995u;
        hash ^= hash >> 15;
        const auto component = [&hash](double field) {
          const double value = 116 + 100 * field + static_cast<double>(hash & 31u) * 24.0 / 31.0 - 12;
          hash >>= 5;
          return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
        };
        const std::uint8_t red = component(std::sin(x / 97.0 + phase) * std::cos(y / 131.0));
        const std::uint8_t green = component(std::sin((x + y) / 150.0 - phase));
        const std::uint8_t blue = component(std::cos(y / 83.0 + x / 300.0 + phase));
        pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
            server_pixel({red, green, blue});
      }
    }
    server.scene_frames.push_back(std::move(pixels));
  }
}

void print_update_count() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  print_line("UPDATES %llu %lld", static_cast<unsigned long long>(server.updates_sent),
             static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
}

void on_key(rfbBool down, rfbKeySym keysym, rfbClientPtr) {
  if (server.options.log_input) {
    print_line("KEY down=%d keysym=0x%x", down ? 1 : 0, static_cast<unsigned>(keysym));
  }
}

// Replaces libvncserver's default, which would move and draw a cursor into the picture.
void on_pointer(int buttons, int x, int y, rfbClientPtr) {
  if (server.options.log_input) print_line("POINTER buttons=%d x=%d y=%d", buttons, x, y);
}

void on_update_sent(rfbClientPtr, int result) {
  if (result) {
    server.update_sent = true;
    ++server.updates_sent;
  }
}

void on_client_gone(rfbClientPtr) {
  print_line("CLIENT GONE");
  server.first_client_gone = true;
}

void on_update_request(rfbClientPtr, rfbFramebufferUpdateRequestMsg* request) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  print_line("REQUEST %lld %d %d %d %d %d", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec,
             request->incremental, request->x, request->y, request->w, request->h);
}

// --commands: what standard input asks for, one line at a time; nothing waits for it.
void take_commands(std::string& pending) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0 || (input.revents & (POLLIN | POLLHUP)) == 0) return;
  char bytes[256];
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n <= 0) {
    server.options.commands = false;  // the input ended: no more commands
    return;
  }
  pending.append(bytes, static_cast<std::size_t>(n));
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
    const std::string command = pending.substr(0, end);
    if (command == "change") {
      draw_frame(++server.frame);
      rfbMarkRectAsModified(server.screen, 0, 0, server.options.width_px, server.options.height_px);
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      print_line("CHANGED %lld", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
    } else if (command == "count") {
      print_update_count();
    }
  }
}

rfbNewClientAction on_new_client(rfbClientPtr client) {
  client->clientGoneHook = on_client_gone;
  if (server.options.log_requests) client->clientFramebufferUpdateRequestHook = on_update_request;
  print_line("CLIENT CONNECTED");
  return RFB_CLIENT_ACCEPT;
}

// Our own listening socket: libvncserver can only listen on fixed ports or probe 5900-5999, and
// tests running side by side need a port the kernel picked.
int open_listener(int port, int& bound_port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  bound_port = ntohs(address.sin_port);
  return fd;
}

void accept_waiting_clients(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  while (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    rfbNewClient(server.screen, fd);  // takes the socket: non-blocking, greeting sent
  }
}

void request_stop(int) { stop_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--store-password") return store_password(argc, argv);
  server.options = parse_options(argc, argv);
  const Options& options = server.options;
  rfbLogEnable(options.verbose ? 1 : 0);

  int port = 0;
  const int listener = open_listener(options.port, port);
  if (listener < 0) {
    std::fprintf(stderr, "vnc_test_server: cannot listen on 127.0.0.1:%d: %s\n", options.port,
                 std::strerror(errno));
    return 1;
  }

  struct sigaction action{};
  action.sa_handler = request_stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);

  int no_argc = 1;
  char program[] = "vnc_test_server";
  char* no_argv[] = {program, nullptr};
  server.screen = rfbGetScreen(&no_argc, no_argv, options.width_px, options.height_px, 8, 3, 4);
  if (server.screen == nullptr) return 1;
  rfbScreenInfoPtr screen = server.screen;
  server.framebuffer.assign(
      static_cast<std::size_t>(options.width_px) * static_cast<std::size_t>(options.height_px), 0);
  screen->frameBuffer = reinterpret_cast<char*>(server.framebuffer.data());
  screen->serverFormat.depth = 24;  // as X servers report 32-bit pixels (libvncserver says 32)
  screen->desktopName = options.name.c_str();
  screen->port = 0;  // no listening of its own (see open_listener)
  screen->ipv6port = 0;
  screen->listenInterface = htonl(INADDR_LOOPBACK);
  screen->cursor = nullptr;  // no cursor drawn into the picture
  screen->deferUpdateTime = 0;
  screen->deferPtrUpdateTime = 0;  // every PointerEvent reaches on_pointer at once
  screen->kbdAddEvent = on_key;
  screen->ptrAddEvent = on_pointer;
  screen->newClientHook = on_new_client;
  screen->displayFinishedHook = on_update_sent;
  // libvncserver's two checks: a list of passwords (none of them view-only), or a file name.
  char* passwords[] = {server.options.password.data(), nullptr};
  if (!options.password.empty()) {
    screen->authPasswdData = passwords;
    screen->authPasswdFirstViewOnly = 1;
    screen->passwordCheck = rfbCheckPasswordByList;
  } else if (!options.password_file.empty()) {
    screen->authPasswdData = server.options.password_file.data();
  }
  if (options.scene == Scene::text) make_text_frames();
  if (options.scene == Scene::photo) make_photo_frames();
  draw_frame(0);
  rfbInitServer(screen);

  print_line("PORT %d", port);

  std::uint64_t updates_printed = 0;
  timespec last_print{};
  clock_gettime(CLOCK_MONOTONIC, &last_print);
  std::string commands;
  while (stop_requested == 0 && !(options.once && server.first_client_gone)) {
    accept_waiting_clients(listener);
    if (server.options.commands) take_commands(commands);
    if (options.count_updates && server.updates_sent != updates_printed) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if ((now.tv_sec - last_print.tv_sec) * 1000 + (now.tv_nsec - last_print.tv_nsec) / 1'000'000 >= 100) {
        last_print = now;
        updates_printed = server.updates_sent;
        print_update_count();
      }
    }
    rfbProcessEvents(screen, 5000);
    if (server.update_sent) {
      server.update_sent = false;
      if (options.animate) {
        draw_frame(++server.frame);
        rfbMarkRectAsModified(screen, 0, 0, options.width_px, options.height_px);
      }
    }
  }

  close(listener);
  rfbShutdownServer(screen, TRUE);
  rfbScreenCleanup(screen);
  return 0;
}
