// How fast a FramebufferUpdate is drawn on a headless machine: a full-screen Raw rectangle in each
// display mode, beside a plain memcpy of the same bytes (the most any drawing could hope for), and
// an update of 1000 small rectangles on the real TCP driver, which shows whether the program ever
// sleeps while an update is being drawn.
//
//   build/bench/framebuffer_update_bench [--benchmark_format=json]
//
// Counters: bytes_per_second (pixel bytes), time_per_pixel and time_per_rectangle (seconds, shown
// with an SI prefix: "2.1n" is 2.1 ns), peak_buffered (the most bytes the receive buffer held
// after a read), idle_waits (a rectangle update's idle sleeps, which should be none).

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "harness/bench_machine.h"
#include "harness/loopback_listener.h"
#include "client/session.h"
#include "harness/replay_driver.h"
#include "pc/drivers/tcp_driver.h"
#include "rfb/framebuffer_update.h"
#include "rfb/receive_buffer.h"
#include "rfb/view.h"
#include "support/rfb_messages.h"
#include "transport/transport.h"

namespace bench {
namespace {

using test_support::RawRectangle;

std::string pixel_bytes(size_t count) {
    std::string pixels(count, '\0');
    for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<char>((i * 7 + i / 320) & 0xFF);
    return pixels;
}

// The rectangle that covers the screen: the client draws server pixel (X, Y) at column X - 1, row
// Y + 1, so X starts at 1 (column 0) in the graphics modes, where the last row falls just below
// the screen and is left out by plot, and at 2 (column 1) in text mode, where cells count from 1.
RawRectangle full_screen(const DisplayChoice& display) {
    const auto width = static_cast<uint16_t>(display.width);
    const auto height = static_cast<uint16_t>(display.height);
    const uint16_t x = display.mode == text80x50.mode ? 2 : 1;
    return {x, 0, width, height, pixel_bytes(size_t{width} * height)};
}

void set_pixel_counters(benchmark::State& state, size_t pixels) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels));
    state.counters["time_per_pixel"] = benchmark::Counter(
        static_cast<double>(pixels),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The update of one Raw rectangle handled over and over, as the main loop hands it over.
void run_raw_updates(benchmark::State& state, client::session& session, ReplayDriver& driver,
                     const RawRectangle& rectangle) {
    const std::string message = test_support::framebuffer_update({rectangle});
    driver.watch(session.receive_buffer);
    for (auto _ : state) {
        driver.play(message);
        rfb::handle_framebuffer_update(session);
        benchmark::ClobberMemory();
    }
    if (!driver.played_out() || !session.receive_buffer.empty()) {
        state.SkipWithError("the update was not taken whole");
    }
    set_pixel_counters(state, rectangle.pixels.size());
}

void BM_FullScreenRaw(benchmark::State& state, DisplayChoice display) {
    BenchMachine bench_machine;
    ReplayDriver driver(bench_machine.machine);
    run_raw_updates(state, bench_machine.enter(display), driver, full_screen(display));
    state.counters["peak_buffered"] = static_cast<double>(driver.peak_buffered());
}

void BM_Memcpy(benchmark::State& state, DisplayChoice display) {
    const size_t bytes = static_cast<size_t>(display.width) * static_cast<size_t>(display.height);
    const std::string source = pixel_bytes(bytes);
    std::vector<char> destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    set_pixel_counters(state, bytes);
}

// A whole 1920x1080 desktop in one Raw rectangle, shown 1:1 (the view's part drawn, the rest only
// consumed) or in the scaled overview (every pixel averaged into its cell).
void BM_LargeDesktopRaw(benchmark::State& state, DisplayChoice display, bool overview) {
    BenchMachine bench_machine;
    ReplayDriver driver(bench_machine.machine);
    client::session& session = bench_machine.enter(display);
    session.desktop_width = 1920;
    session.desktop_height = 1080;
    session.true_colour = true;
    if (overview) rfb::toggle_overview(session, {0, 0});
    run_raw_updates(state, session, driver, {0, 0, 1920, 1080, pixel_bytes(size_t{1920} * 1080)});
}

BENCHMARK_CAPTURE(BM_LargeDesktopRaw, 1920x1080_in_320x200_1to1, vga256, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargeDesktopRaw, 1920x1080_in_320x200_overview, vga256, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargeDesktopRaw, 1920x1080_in_640x480_1to1, vga16, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargeDesktopRaw, 1920x1080_in_640x480_overview, vga16, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargeDesktopRaw, 1920x1080_in_80x50_overview, text80x50, true)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_FullScreenRaw, 320x200, vga256);
BENCHMARK_CAPTURE(BM_Memcpy, 320x200, vga256);
BENCHMARK_CAPTURE(BM_FullScreenRaw, 640x480, vga16);
BENCHMARK_CAPTURE(BM_Memcpy, 640x480, vga16);
BENCHMARK_CAPTURE(BM_FullScreenRaw, 80x50_text, text80x50);
BENCHMARK_CAPTURE(BM_Memcpy, 80x50_text, text80x50);

// 1000 rectangles of 8 x 8 pixels tiling the 320x200 screen, in one update that has wholly
// arrived before the handler starts: the first 4096 bytes are in the receive buffer (the main
// loop's read), the rest waits in the socket. With quiet_ms > 0 all of it is in the receive
// buffer and nothing has been read for that long: a frontend that took that long to present, say.
// Either way every rectangle's read finds the socket empty once the socket has been drained, and
// no such read may wait. With off_screen 1 the rectangles lie beyond the screen's right edge (a
// server's desktop wider than ours): nothing is drawn, and still nothing waits (only a pass that
// found nothing to do sleeps).
void BM_SmallRectangles(benchmark::State& state) {
    const auto quiet = std::chrono::milliseconds(state.range(0));
    const uint16_t x_offset = state.range(1) != 0 ? 400 : 0;
    LoopbackListener listener;
    BenchMachine bench_machine;
    pc::TcpDriver tcp(bench_machine.machine);
    tcp.install();
    const uint16_t handle = transport::tcp_open(
        "127.0.0.1", static_cast<int16_t>(listener.port()));
    const int peer = listener.accept_one();
    if (handle == 0 || peer < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    bench_machine.enter(vga256, handle);

    constexpr int rectangles = 1000;
    std::vector<RawRectangle> tiles;
    for (int i = 0; i < rectangles; ++i) {
        tiles.push_back({static_cast<uint16_t>(x_offset + i % 40 * 8),
                         static_cast<uint16_t>(i / 40 * 8), 8, 8, pixel_bytes(64)});
    }
    const std::string message = test_support::framebuffer_update(tiles);
    rfb::receive_queue& buffer = bench_machine.session().receive_buffer;

    for (auto _ : state) {
        state.PauseTiming();
        send_all(peer, message);
        drain(peer);  // the requests that followed earlier updates
        buffer.append(transport::tcp_read(handle));
        if (quiet.count() > 0) {
            while (buffer.size() < message.size()) buffer.append(transport::tcp_read(handle));
            std::this_thread::sleep_for(quiet);
        }
        state.ResumeTiming();
        rfb::handle_framebuffer_update(bench_machine.session());
    }
    if (!buffer.empty()) state.SkipWithError("the update was not taken whole");
    state.counters["time_per_rectangle"] = benchmark::Counter(
        rectangles,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["idle_waits"] = benchmark::Counter(
        static_cast<double>(bench_machine.machine.idle_sleeps()), benchmark::Counter::kAvgIterations);
    ::close(peer);
}

BENCHMARK(BM_SmallRectangles)->ArgNames({"quiet_ms", "off_screen"})->Args({0, 0})->Args({0, 1})
    ->UseRealTime()->Unit(benchmark::kMicrosecond);
// Each of these iterations sleeps for its quiet time first: a fixed count keeps the run short.
BENCHMARK(BM_SmallRectangles)->ArgNames({"quiet_ms", "off_screen"})->Args({30, 0})
    ->Iterations(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace bench

BENCHMARK_MAIN();
