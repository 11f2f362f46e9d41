// What the terminal frontend writes for a graphics-mode picture, and how long a frame takes it:
// a full-screen change and a one-character change (an 8x8 cell) of a 320x200 picture in 256
// colours, in half blocks, sixel and kitty's protocol, on a pseudo-terminal of 100x30 cells of
// 10x20 pixels (sixel and kitty then draw 640x480, factor 2). The terminal's side only drains:
// the time is Tavrel's (composing, encoding, writing), not a terminal's drawing.
//
//   build/bench/terminal_pictures_bench     (counters: bytes per frame)
//
// With TAVREL_RECORD_DIR=DIR every run also keeps what it wrote, DIR/choice-C-one_character-O,
// so that the same frames can be played into a real terminal (`time cat FILE` in it gives the
// terminal's own rate).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/frontends/terminal/terminal_frontend.h"
#include "pc/machine.h"

namespace {

class DrainedTerminal {
public:
    DrainedTerminal() {
        winsize size{};
        size.ws_col = 100;
        size.ws_row = 30;
        size.ws_xpixel = 1000;
        size.ws_ypixel = 600;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        drain_ = std::thread([this] {
            char bytes[1 << 16];
            while (running_) {
                pollfd ready{master_, POLLIN, 0};
                if (::poll(&ready, 1, 10) <= 0) continue;
                const ssize_t n = ::read(master_, bytes, sizeof bytes);
                if (n <= 0) continue;
                written_ += static_cast<size_t>(n);
                if (record_) std::fwrite(bytes, 1, static_cast<size_t>(n), record_);
            }
        });
    }
    ~DrainedTerminal() {
        running_ = false;
        drain_.join();
        if (record_) std::fclose(record_);
        ::close(master_);
        ::close(slave_);
    }
    int slave() const { return slave_; }
    size_t written() const { return written_; }
    void record_to(const std::string& path) { record_ = std::fopen(path.c_str(), "wb"); }

private:
    std::FILE* record_ = nullptr;
    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> running_{true};
    std::atomic<size_t> written_{0};
    std::thread drain_;
};

// A desktop-like picture: broad areas, a gradient, some text-like detail; `frame` shifts it all.
void draw_desktop(pc::Vga& vga, int frame) {
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint8_t colour = static_cast<uint8_t>(16 + ((x + frame) / 20 + y / 25) % 16);
            if (y > 150) colour = static_cast<uint8_t>(32 + (x + y + frame) / 8 % 24);
            if (y > 20 && y < 120 && x > 40 && x < 280 && ((x * 7 + y * 3 + frame) % 11) < 2) colour = 15;
            vga.plot(x, y, colour);
        }
    }
}

void picture_frames(benchmark::State& state) {
    const auto choice = static_cast<pc::GraphicsChoice>(state.range(0));
    const bool one_character = state.range(1) != 0;
    ::setenv("TMUX", "", 1);
    ::unsetenv("TMUX");
    DrainedTerminal terminal;
    if (const char* directory = std::getenv("TAVREL_RECORD_DIR")) {
        terminal.record_to(std::string(directory) + "/choice-" + std::to_string(state.range(0)) + "-one_character-" +
                           std::to_string(state.range(1)));
    }
    pc::Machine machine;
    pc::TerminalFrontend frontend(terminal.slave(), terminal.slave(), pc::ColourDepth::true_colour, choice);
    machine.vga().set_mode(pc::VideoMode::mode13);
    draw_desktop(machine.vga(), 0);
    frontend.present(machine);
    int frame = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        ++frame;
        state.PauseTiming();
        const size_t before = terminal.written();
        if (one_character) {
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) machine.vga().plot(100 + x, 96 + y, static_cast<uint8_t>((frame + x * y) % 256));
            }
        } else {
            draw_desktop(machine.vga(), frame);
        }
        state.ResumeTiming();
        frontend.present(machine);
        state.PauseTiming();
        // The drain reads in its own time: wait until it has what this frame wrote.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        bytes += terminal.written() - before;
        state.ResumeTiming();
    }
    state.counters["bytes_per_frame"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(frame));
    frontend.finish(machine);
}

}  // namespace

// Choice: 1 sixel, 2 kitty, 3 blocks (pc::GraphicsChoice); change: 0 full screen, 1 one character.
BENCHMARK(picture_frames)
    ->ArgNames({"choice", "one_character"})
    ->Args({3, 0})
    ->Args({3, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
