// vnc_test_server: a real VNC server (libvncserver) with a known picture, as a peer for
// integration tests and benchmarks.
//
//   vnc_test_server [--port N] [--width W] [--height H] [--name TEXT] [--pattern]
//                   [--animate] [--log-input] [--count-updates] [--once] [--verbose]
//                   [--password PW | --password-file FILE]
//   vnc_test_server --store-password PW FILE
//
// It listens on 127.0.0.1 only, on port N (0, the default, picks a free port), asks for no
// password unless told to, and serves a true-colour framebuffer of W x H pixels (320 x 200 by
// default) showing the picture of test_picture.h (--pattern names it explicitly; it is always
// shown). ServerInit reports 32 bits per pixel, depth 24, little-endian, true colour (flag byte
// 255), maximum 255 and shifts 0, 8, 16 for red, green and blue.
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
//                                             100 ms while the count changes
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

#include <algorithm>
#include <cerrno>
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

struct Options {
  int port = 0;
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
               "[--pattern] [--animate] [--log-input] [--count-updates] [--once] [--verbose] "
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

rfbNewClientAction on_new_client(rfbClientPtr client) {
  client->clientGoneHook = on_client_gone;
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
  draw_frame(0);
  rfbInitServer(screen);

  print_line("PORT %d", port);

  std::uint64_t updates_printed = 0;
  timespec last_print{};
  clock_gettime(CLOCK_MONOTONIC, &last_print);
  while (stop_requested == 0 && !(options.once && server.first_client_gone)) {
    accept_waiting_clients(listener);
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
